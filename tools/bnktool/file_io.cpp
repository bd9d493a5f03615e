#include "tools/bnktool/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace banktools {

namespace fs = std::filesystem;

Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path, std::uintmax_t max_bytes) {
    using R = Result<std::vector<std::uint8_t>>;
    std::error_code ec;
    if (fs::is_directory(path, ec)) return R::failure(path.string() + ": cannot open: " + std::strerror(EISDIR));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return R::failure(path.string() + ": cannot open: " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    bool too_big = false;
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > max_bytes) {
            too_big = true;
            break;
        }
        if (got < sizeof chunk) break;
    }
    const bool failed = std::ferror(f) != 0;
    const int why = errno;
    std::fclose(f);
    if (too_big) return R::failure(path.string() + ": file too large");
    if (failed) return R::failure(path.string() + ": cannot read: " + std::strerror(why));
    return bytes;
}

} // namespace banktools
