#include "fuzz/scratch_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

std::filesystem::path made_dir;

void remove_made_dir() {
    std::error_code ec;
    std::filesystem::remove_all(made_dir, ec);
}

} // namespace

const std::filesystem::path& scratch_dir() {
    if (made_dir.empty()) {
        // Under -fork and -jobs every worker is a process of its own: one folder each.
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "plomtalvo-fuzz-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("fuzz: cannot make a scratch folder");
            std::abort();
        }
        made_dir = tmpl;
        std::atexit(remove_made_dir);
    }
    return made_dir;
}

std::filesystem::path write_scratch_file(const std::string& name, Bytes bytes) {
    const std::filesystem::path path = scratch_dir() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::perror("fuzz: cannot write to the scratch folder");
        std::abort();
    }
    return path;
}

void remove_scratch_file(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(scratch_dir() / name, ec);
}

} // namespace fuzz
