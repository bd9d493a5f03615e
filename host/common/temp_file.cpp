#include "host/common/temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

Result<TempFile> TempFile::create(std::string_view prefix, std::string_view bytes) {
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path dir = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
    std::string pattern = (dir / (std::string(prefix) + "-XXXXXX")).string();
    // mkstemp makes it 0600 whatever the umask.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return Error{"cannot create a file in " + dir.string() + ": " + std::strerror(errno)};
    TempFile file;
    file.path_ = pattern;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return Error{"cannot write " + file.path_.string() + ": " + why};
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return Error{"cannot write " + file.path_.string() + ": " + std::strerror(errno)};
    return file;
}

void TempFile::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
}

} // namespace host
