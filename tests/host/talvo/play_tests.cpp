// talvo on a terminal: the real executable on a pseudo-terminal, ended by
// a key (left unread), by Ctrl+C or by the end of input, the terminal's
// settings given back each time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/player/song_files.h"
#include "tests/support/child_process.h"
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
    std::optional<testsupport::Child> talvo;

    void SetUp() override {
        ImsFile ims;
        ims.music = {0x90, 0x3C, 0x64, 0x10, 0xFC};
        ims.names = {"piano"};
        put(dir / "song.ims", ims.bytes());
        put(dir / "bank.bnk", BnkFile::sorted({"piano"}).bytes());
    }

    // Starts talvo with a pseudo-terminal as its standard streams and its
    // controlling terminal, so that typed Ctrl+C and Ctrl+\ signal.
    void start_on_terminal() {
        talvo.emplace(testsupport::ChildSpec{
            .argv = {"talvo", (dir / "song.ims").string(), (dir / "bank.bnk").string()},
            .program = TALVO,
            .on_terminal = true,
        });
    }

    // Reads what talvo prints until text shows up (or 5 seconds pass).
    std::string read_until(const std::string& text) {
        talvo->read_until(text, std::chrono::seconds(5));
        return talvo->out();
    }

    // The exit status, 1000 + the signal that ended it, or -1 when talvo does
    // not end within 5 seconds.
    int wait_exit() {
        const testsupport::ChildExit e = talvo->wait(std::chrono::seconds(5));
        return e.signal && !e.timed_out ? 1000 + e.signal : e.code;
    }

    void expect_terminal_restored() {
        termios t{};
        ASSERT_EQ(::tcgetattr(talvo->terminal(), &t), 0);
        EXPECT_TRUE(t.c_lflag & ICANON);
        EXPECT_TRUE(t.c_lflag & ECHO);
    }
};

TEST_F(Play, KeyEndsItAndStaysForTheShell) {
    start_on_terminal();
    EXPECT_NE(read_until("Bank Info : 1/1\r\n").find("AdLib I/O Port : 388h"), std::string::npos);
    // While it plays, the terminal neither echoes nor waits for a line.
    termios t{};
    ASSERT_EQ(::tcgetattr(talvo->terminal(), &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    ASSERT_TRUE(talvo->write("q\n"));
    EXPECT_EQ(wait_exit(), 0);
    expect_terminal_restored();
    // Nothing was read: the key is still there for whoever reads next.
    const int terminal = talvo->terminal();
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    char buf[8] = {};
    EXPECT_EQ(::read(terminal, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "q\n");
}

TEST_F(Play, CtrlCEndsItThroughTheProgramsOwnShutDown) {
    start_on_terminal();
    read_until("Bank Info");
    ASSERT_TRUE(talvo->signal(SIGINT));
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
        ASSERT_TRUE(talvo->write(std::string(1, key)));
        EXPECT_EQ(wait_exit(), 0);
        expect_terminal_restored();
    }
}

TEST_F(Play, EndOfInputEndsIt) {
    const testsupport::ChildExit r = testsupport::run_child({
        .argv = {"talvo", (dir / "song.ims").string(), (dir / "bank.bnk").string()},
        .program = TALVO,
    });
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 0);
}

TEST(PlayCommandLine, HelpUnknownOptionsAndTheProgramsUsage) {
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "talvo");
        return testsupport::run_child({.argv = args, .program = TALVO}).code;
    };
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(run({"--loud", "a", "b"}), 2);
    EXPECT_EQ(run({"just-one"}), 44);
    EXPECT_EQ(run({"/no/such.ims", "/no/such.bnk"}), 28);
}

} // namespace
