#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using host::AtomicFile;
using host::Status;
using host::write_file_atomically;
using Bytes = std::vector<std::uint8_t>;

class AtomicFileTest : public ::testing::Test {
protected:
    std::vector<std::string> files() const { return scratch.files(); }
    static Bytes read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetWithTheWholeFile) {
    put(dir / "out.bin", {1, 2, 3});
    AtomicFile file;
    ASSERT_TRUE(file.open(dir / "out.bin").ok());
    const Bytes data(100000, 7);
    ASSERT_TRUE(file.write(data));
    // Until the commit the old file is what a reader sees.
    EXPECT_EQ(read(dir / "out.bin"), (Bytes{1, 2, 3}));
    EXPECT_EQ(files().size(), 2u);
    ASSERT_TRUE(file.commit().ok());
    EXPECT_EQ(read(dir / "out.bin"), data);
    EXPECT_EQ(files(), std::vector<std::string>{"out.bin"});
    // A new file gets the mode the umask gives, not mkstemp's private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "out.bin").permissions(),
              static_cast<fs::perms>(0666 & ~mask));
}

TEST_F(AtomicFileTest, NoCommitLeavesNoFileAndKeepsWhatWasThere) {
    put(dir / "kept.bin", {9, 9});
    const auto write_then = [&](const fs::path& target, bool throw_midway) {
        AtomicFile file;
        ASSERT_TRUE(file.open(target).ok());
        file.write(Bytes(10, 1));
        if (throw_midway) throw std::runtime_error("stopped");
    }; // an early return: destroyed uncommitted
    write_then(dir / "kept.bin", false);
    write_then(dir / "new.bin", false);
    EXPECT_THROW(write_then(dir / "kept.bin", true), std::runtime_error);
    EXPECT_THROW(write_then(dir / "new.bin", true), std::runtime_error);
    EXPECT_EQ(files(), std::vector<std::string>{"kept.bin"});
    EXPECT_EQ(read(dir / "kept.bin"), (Bytes{9, 9}));
}

TEST_F(AtomicFileTest, TwoWritersOfOneTargetDoNotClash) {
    AtomicFile first, second;
    ASSERT_TRUE(first.open(dir / "same.bin").ok());
    ASSERT_TRUE(second.open(dir / "same.bin").ok());
    EXPECT_NE(first.temp_path(), second.temp_path());
    EXPECT_EQ(first.temp_path().parent_path(), dir); // beside the target, so rename stays in one file system
    first.write(Bytes{1});
    second.write(Bytes{2, 2});
    ASSERT_TRUE(first.commit().ok());
    ASSERT_TRUE(second.commit().ok());
    EXPECT_EQ(read(dir / "same.bin"), (Bytes{2, 2}));
    EXPECT_EQ(files(), std::vector<std::string>{"same.bin"});
}

TEST_F(AtomicFileTest, FailuresSayWhyAndLeaveNothing) {
    // A folder in the way: refused before anything is written.
    fs::create_directory(dir / "taken");
    put(dir / "taken" / "inside", {1});
    const Status taken = write_file_atomically(dir / "taken", Bytes(100, 7));
    EXPECT_EQ(taken.error, (dir / "taken").string() + ": Is a directory");
    const Status no_dir = write_file_atomically(dir / "no" / "x.bin", Bytes{1});
    EXPECT_EQ(no_dir.error.rfind((dir / "no" / "x.bin").string() + ": cannot create a file beside it: ", 0),
              0u)
        << no_dir.error;
    EXPECT_EQ(files(), std::vector<std::string>{"taken"});
    EXPECT_EQ(read(dir / "taken" / "inside"), Bytes{1});

    AtomicFile never_opened;
    EXPECT_FALSE(never_opened.commit().ok());
}

} // namespace
