#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/data_files.h"

namespace {

namespace fs = std::filesystem;

// A current directory holding here.ims, and a samples folder beside it.
class SampleLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("data_files_tests_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "cwd");
        fs::create_directories(root / "samples" / "folder.ims");
        for (const char* name : {"cwd/here.ims", "samples/here.ims", "samples/ode.ims",
                                 "samples/demo.bnk"})
            std::ofstream(root / name) << "x";
        old_cwd = fs::current_path();
        fs::current_path(root / "cwd");
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }
    fs::path root;
    fs::path old_cwd;
};

TEST_F(SampleLookup, OnlyBareNamesMissingHereComeFromTheSamples) {
    const std::string samples = (root / "samples").string();
    struct Case {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {"ode.ims", samples + "/ode.ims"},   // not here: the installed one
        {"demo.bnk", samples + "/demo.bnk"},
        {"here.ims", "here.ims"},            // the current directory's file wins
        {"./ode.ims", "./ode.ims"},          // a path is the user's own
        {"sub/ode.ims", "sub/ode.ims"},
        {"/ode.ims", "/ode.ims"},
        {"missing.ims", "missing.ims"},      // left for the program's message
        {"folder.ims", "folder.ims"},        // only plain files are taken
        {"", ""},
    };
    std::vector<std::string> given, expected;
    for (const Case& c : cases) {
        given.push_back(c.given);
        expected.push_back(c.expected);
    }
    EXPECT_EQ(host::find_in_samples(given, root / "samples"), expected);
    // Without an install (a build tree) nothing changes.
    EXPECT_EQ(host::find_in_samples(given, {}), given);
}

TEST(InstalledSamples, TheTestProgramBelongsToNoInstall) {
    EXPECT_TRUE(host::installed_samples_dir().empty());
}

} // namespace
