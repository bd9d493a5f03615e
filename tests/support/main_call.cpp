/*
 * Runs a main routine on memory streams and returns its exit code with the text it wrote.
 */
#include "tests/support/main_call.h"

#include <cstdlib>

namespace testsupport {

MainExit call_main(const std::string& name, std::vector<std::string> args, const MainRoutine& main) {
    args.insert(args.begin(), name);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // C programs may rely on argv[argc] being null.
    argv.push_back(nullptr);

    char* out_bytes = nullptr;
    char* err_bytes = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE* out = open_memstream(&out_bytes, &out_size);
    std::FILE* err = open_memstream(&err_bytes, &err_size);
    MainExit exit;
    exit.code = main(static_cast<int>(args.size()), argv.data(), out, err);
    // Closing comes first: only then are the buffer pointers and sizes final.
    std::fclose(out);
    std::fclose(err);
    exit.out.assign(out_bytes, out_size);
    exit.err.assign(err_bytes, err_size);
    // open_memstream leaves its buffers to the caller.
    std::free(out_bytes);
    std::free(err_bytes);
    return exit;
}

} // namespace testsupport
