// talvo on a terminal: the real executable on a pseudo-terminal, ended by
// a key (left unread), by Ctrl+C or by the end of input, the terminal's
// settings given back each time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/player/song_files.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using playertest::BnkFile;
using playertest::Bytes;
using playertest::ImsFile;

const fs::path TALVO = fs::path(PT_BUILD_DIR) / "talvo";

void put(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class Play : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    int master = -1;
    int slave = -1;
    pid_t child = -1;

    void SetUp() override {
        ImsFile ims;
        ims.music = {0x90, 0x3C, 0x64, 0x10, 0xFC};
        ims.names = {"piano"};
        put(dir / "song.ims", ims.bytes());
        put(dir / "bank.bnk", BnkFile::sorted({"piano"}).bytes());
    }

    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }

    // Starts talvo with the pseudo-terminal as its standard input and output.
    void start_on_terminal() {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Its controlling terminal, so that typed Ctrl+C and Ctrl+\ signal.
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDOUT_FILENO);
            ::execl(TALVO.c_str(), "talvo", (dir / "song.ims").c_str(), (dir / "bank.bnk").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Reads what talvo prints until text shows up (or 5 seconds pass).
    std::string read_until(const std::string& text) {
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        return seen;
    }

    // The exit status, or -1 when talvo does not end within 5 seconds.
    int wait_exit() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    void expect_terminal_restored() {
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_TRUE(t.c_lflag & ICANON);
        EXPECT_TRUE(t.c_lflag & ECHO);
    }
};

TEST_F(Play, KeyEndsItAndStaysForTheShell) {
    start_on_terminal();
    EXPECT_NE(read_until("Bank Info : 1/1\r\n").find("AdLib I/O Port : 388h"), std::string::npos);
    // While it plays, the terminal neither echoes nor waits for a line.
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    ASSERT_EQ(::write(master, "q\n", 2), 2);
    EXPECT_EQ(wait_exit(), 0);
    expect_terminal_restored();
    // Nothing was read: the key is still there for whoever reads next.
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
    char buf[8] = {};
    EXPECT_EQ(::read(slave, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "q\n");
}

TEST_F(Play, CtrlCEndsItThroughTheProgramsOwnShutDown) {
    start_on_terminal();
    read_until("Bank Info");
    ASSERT_EQ(::kill(child, SIGINT), 0);
    EXPECT_EQ(wait_exit(), 0);
    expect_terminal_restored();
}

// Typed on the terminal, Ctrl+C and Ctrl+\ signal and Ctrl+Z is a key: each
// ends the run through the program's shut-down, never killed, stopped or
// with the terminal left raw.
TEST_F(Play, ControlKeysEndItWithTheTerminalRestored) {
    for (const char key : {'\x03', '\x1C', '\x1A'}) {
        SCOPED_TRACE(static_cast<int>(key));
        start_on_terminal();
        read_until("Bank Info");
        ASSERT_EQ(::write(master, &key, 1), 1);
        EXPECT_EQ(wait_exit(), 0);
        expect_terminal_restored();
        ::close(master);
        ::close(slave);
        master = slave = -1;
    }
}

TEST_F(Play, EndOfInputEndsIt) {
    const std::string command = TALVO.string() + " " + (dir / "song.ims").string() + " " +
                                (dir / "bank.bnk").string() + " < /dev/null > /dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlayCommandLine, HelpUnknownOptionsAndTheProgramsUsage) {
    auto run = [](const std::string& args) {
        const std::string command = TALVO.string() + " " + args + " > /dev/null 2>&1 < /dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--loud a b"), 2);
    EXPECT_EQ(run("just-one"), 44);
    EXPECT_EQ(run("/no/such.ims /no/such.bnk"), 28);
}

} // namespace
