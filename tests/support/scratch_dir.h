// A folder of a test's own under the temporary folder ($TMPDIR), made fresh
// (mkdtemp) and removed with everything in it when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ScratchDir {
public:
    // The folder's name starts with prefix, or with the running test's name.
    explicit ScratchDir(std::string_view prefix = {});
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Writes a file in the folder (name may hold subfolders that exist) and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::span<const std::uint8_t> bytes) const;
    std::filesystem::path write(const std::filesystem::path& name, std::string_view text) const;

    // The names of the entries directly in the folder, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

// A whole file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

} // namespace testsupport
