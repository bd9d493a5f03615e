#include "host/common/data_files.h"

#include <system_error>

namespace host {

namespace fs = std::filesystem;

fs::path installed_samples_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path dir = (exe.parent_path() / PT_BIN_TO_DATA / "samples").lexically_normal();
    return fs::is_directory(dir, ec) ? dir : fs::path();
}

std::vector<std::string> find_in_samples(const std::vector<std::string>& files,
                                         const fs::path& samples_dir) {
    std::vector<std::string> found = files;
    if (samples_dir.empty()) return found;
    std::error_code ec;
    for (std::string& file : found) {
        if (file.empty() || file.find('/') != std::string::npos || fs::exists(file, ec)) continue;
        const fs::path sample = samples_dir / file;
        if (fs::is_regular_file(sample, ec)) file = sample.string();
    }
    return found;
}

std::vector<std::string> find_in_installed_samples(const std::vector<std::string>& files) {
    return find_in_samples(files, installed_samples_dir());
}

} // namespace host
