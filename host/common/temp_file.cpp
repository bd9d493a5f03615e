#include "host/common/temp_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "host/common/signals.h"

namespace host {

namespace fs = std::filesystem;

namespace {

bool write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), slot_(other.slot_) {
    other.path_.clear();
    other.fd_ = -1;
    other.slot_ = 0;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        slot_ = other.slot_;
        other.path_.clear();
        other.fd_ = -1;
        other.slot_ = 0;
    }
    return *this;
}

Result<TempFile> TempFile::create(std::string_view prefix, std::string_view bytes) {
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path dir = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
    TempFile file;
    int fd = -1;
#ifdef __linux__
    // A file with no name at all, reached through this process's own
    // descriptor: nothing is left behind, whatever ends the process.
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = ::memfd_create(std::string(prefix).c_str(), MFD_CLOEXEC);
    if (fd >= 0) {
        if (!write_all(fd, bytes)) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return Error{"cannot write a private copy: " + why};
        }
        file.fd_ = fd;
        file.path_ = "/proc/self/fd/" + std::to_string(fd);
        return file;
    }
#endif
    std::string pattern = (dir / (std::string(prefix) + "-XXXXXX")).string();
    // mkstemp makes it 0600 whatever the umask.
    fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return Error{"cannot create a file in " + dir.string() + ": " + std::strerror(errno)};
    file.path_ = pattern;
    file.slot_ = signals::remember_temporary(file.path_);
    const bool written = write_all(fd, bytes);
    const std::string why = std::strerror(errno);
    if (::close(fd) != 0 || !written)
        return Error{"cannot write " + file.path_.string() + ": " + (written ? std::strerror(errno) : why)};
    return file;
}

void TempFile::remove() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    } else if (!path_.empty()) {
        ::unlink(path_.c_str());
        signals::forget_temporary(slot_);
    }
    path_.clear();
    slot_ = 0;
}

} // namespace host
