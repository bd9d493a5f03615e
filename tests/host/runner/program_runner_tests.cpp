// The runner with a program of its own: what the program gets, in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runner/program_runner.h"
#include "platform/dos.h"
#include "platform/platform.h"

namespace host {
namespace {

// What the test program saw, in order.
std::vector<std::string> events;
machine::Machine* attached_in_main = nullptr;

int test_main(int argc, char** argv) {
    std::string line = "main";
    for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
    events.push_back(line);
    events.push_back(std::string("path ") + platform::dos_program_path());
    attached_in_main = &platform::current_machine();
    // A program may write into its arguments.
    if (argc > 1) argv[1][0] = '?';
    return argc;
}

void test_reset() { events.push_back("reset"); }

const ProgramDescriptor TEST_PROGRAM{"C:\\TEST", "C:\\TEST\\TEST.EXE", test_main, test_reset};

TEST(ProgramRunner, EachRunResetsTheImageThenCallsMainWithItsArguments) {
    ProgramRunner runner(TEST_PROGRAM);
    runner.set_arguments({"A.TXT", "/x"});
    runner.on_start = [] { events.push_back("start"); };
    EXPECT_EQ(runner.machine().dos().current_directory(), "C:\\TEST");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        events.clear();
        attached_in_main = nullptr;
        EXPECT_EQ(runner.run(), 3);
        // The second run gets its arguments as set, not as the first left them.
        EXPECT_EQ(events, (std::vector<std::string>{"reset", "start",
                                                    "main C:\\TEST\\TEST.EXE A.TXT /x",
                                                    "path C:\\TEST\\TEST.EXE"}));
        EXPECT_EQ(attached_in_main, &runner.machine());
    }
}

TEST(ProgramRunner, HostFilesArriveAsDosPathsOnTheHostRoot) {
    ProgramRunner runner(TEST_PROGRAM);
    runner.set_host_files({"/home/ann/a b.txt", "/"});
    EXPECT_EQ(runner.arguments(), (std::vector<std::string>{"C:\\TEST\\TEST.EXE",
                                                            "Z:\\home\\ann\\a b.txt", "Z:\\"}));
    runner.set_host_files({});
    EXPECT_EQ(runner.arguments(), std::vector<std::string>{"C:\\TEST\\TEST.EXE"});
}

} // namespace
} // namespace host
