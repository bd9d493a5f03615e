// INT, TERM and HUP in the middle of a run: every executable and worker
// discards its temporaries and dies by the signal; a collection says how far
// it got. The converted copy of a text has no name at all, so that even KILL
// leaves nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vgm_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "out");
        for (const char* name : {"ode.ims", "demo.bnk"})
            fs::copy_file(fs::path(PT_SAMPLES_DIR) / name, dir / name);
        fs::copy_file(dir / "ode.ims", dir / "again.ims");
        fs::create_directories(dir / "prog");
        scratch.write("prog/ENG.FNT", std::string(4096, '\x55'));
        scratch.write("prog/HAN.FNT", std::string(11520, '\x33'));
        scratch.write("utf8.txt", "\xED\x95\x9C\xEA\xB8\x80 UTF-8\n");
    }

    testsupport::ChildSetup setup(std::vector<std::string> argv) {
        const std::string program = argv[0];
        return {.argv = std::move(argv),
                .program = fs::path(PT_BUILD_DIR) / program,
                .env = {{"TMPDIR", (dir / "tmp").string()}},
                .cwd = dir,
                .timeout = 30000ms};
    }

    // The hidden files (temporaries) anywhere in the scratch folder.
    std::size_t hidden_files() const {
        std::size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            n += entry.path().filename().string()[0] == '.' ? 1 : 0;
        return n;
    }

    // Waits until at least count temporaries are being written.
    bool wait_for_hidden(std::size_t count, testsupport::Child& child) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (hidden_files() >= count) return true;
            if (!child.running()) return false;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

// An OPL2 that waits 40 minutes: a render still going when the signal comes.
std::string long_vgm() { return testsupport::opl2_vgm_of_waits(1600, 0xFFFF); }

TEST_F(Signals, ARenderStoppedLeavesNoTemporaryAndDiesByTheSignal) {
    scratch.write("long.vgm", long_vgm());
    // Ten minutes of tail: a render that is still writing when the signal comes.
    const std::vector<std::vector<std::string>> renders = {
        {"talvo-render", "--tail", "600", "--wav", "out.wav", "ode.ims", "demo.bnk"},
        {"opl-render", "long.vgm", "out.wav"},
    };
    for (const auto& argv : renders) {
        for (int number : CAUGHT) {
            SCOPED_TRACE(argv[0] + " " + std::to_string(number));
            testsupport::Child render(setup(argv));
            ASSERT_TRUE(wait_for_hidden(1, render)) << render.err();
            render.signal(number);
            const auto e = render.wait();
            EXPECT_EQ(e.signal, number);
            EXPECT_EQ(hidden_files(), 0u);
            EXPECT_FALSE(fs::exists(dir / "out.wav"));
        }
    }
}

TEST_F(Signals, ACollectionStoppedSumsUpAndLeavesNoTemporary) {
    scratch.write("long.vgm", long_vgm());
    scratch.write("again.vgm", long_vgm());
    // talvo-render's collection works in forked workers, opl-render's in threads.
    const std::vector<std::vector<std::string>> collections = {
        {"talvo-render", "--bank", "demo.bnk", "--out-dir", "out", "--jobs", "2", "--tail", "600",
         "ode.ims", "again.ims"},
        {"opl-render", "--out-dir", "out", "--jobs", "2", "long.vgm", "again.vgm"},
    };
    for (const auto& argv : collections) {
        for (int number : CAUGHT) {
            SCOPED_TRACE(argv[0] + " " + std::to_string(number));
            testsupport::Child collection(setup(argv));
            ASSERT_TRUE(wait_for_hidden(2, collection)) << collection.err();
            // As Ctrl+C does: the whole group, workers and all.
            ::kill(-collection.pid(), number);
            const auto e = collection.wait();
            EXPECT_EQ(e.signal, number);
            EXPECT_NE(e.err.find(argv[0] + ": 0 done, 0 failed, 2 stopped, "), std::string::npos)
                << e.err;
            EXPECT_EQ(hidden_files(), 0u);
            EXPECT_TRUE(fs::is_empty(dir / "out"));
        }
    }
}

TEST_F(Signals, TheConvertedCopyOfATextNeverHasAName) {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(number);
        // The first screenshot read whole, the second a FIFO nobody opens:
        // plom-render waits there, its copy of the text made.
        ASSERT_EQ(::mkfifo((dir / "first.png").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((dir / "second.png").c_str(), 0600), 0);
        testsupport::Child render(setup({"plom-render", "--program-dir", "prog", "--keys",
                                         "@first.png @second.png Esc", "utf8.txt"}));
        std::ifstream first(dir / "first.png", std::ios::binary);
        const std::string png{std::istreambuf_iterator<char>(first), {}};
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_TRUE(render.running());
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        render.signal(number);
        const auto e = render.wait();
        EXPECT_EQ(e.signal, number);
        EXPECT_NE(e.err.find("UTF-8, shown converted to Johab"), std::string::npos) << e.err;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        EXPECT_EQ(hidden_files(), 0u);
        fs::remove(dir / "first.png");
        fs::remove(dir / "second.png");
    }
}

} // namespace
