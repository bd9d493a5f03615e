// A front end's main routine called in this process as the shell would call
// it: argument 0 its name, then the arguments; what it writes to its standard
// output and error streams captured.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct MainExit {
    int code = 0;
    std::string out, err;
};

using MainRoutine = std::function<int(int argc, char** argv, std::FILE* out, std::FILE* err)>;

MainExit call_main(const std::string& name, std::vector<std::string> args, const MainRoutine& main);

} // namespace testsupport
