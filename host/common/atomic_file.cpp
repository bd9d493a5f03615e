#include "host/common/atomic_file.h"

#include <fcntl.h>
#ifdef __linux__
#include <sys/random.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "host/common/signals.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_LINK_HOPS = 40;
// A temporary's name keeps this much of its target's, for whoever finds
// one after a crash, and stays below the usual 255-byte limit.
constexpr std::size_t TEMP_NAME_KEEP = 200;
constexpr int TEMP_NAME_TRIES = 100;

std::string reason_of(int error) { return std::strerror(error); }

// Random letters from the kernel, else from the library's generator: a
// name nobody can plant a file under beforehand.
std::string random_letters(std::size_t count) {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, 32> noise{};
    bool filled = false;
#ifdef __linux__
    filled = ::getrandom(noise.data(), noise.size(), 0) == static_cast<ssize_t>(noise.size());
#endif
    if (!filled) {
        std::random_device device;
        for (auto& b : noise) b = static_cast<std::uint8_t>(device());
    }
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(LETTERS[noise[i % noise.size()] % 62]);
    return out;
}

// The name a chain of symbolic links ends at (which may not exist yet).
Result<fs::path> follow_links(const fs::path& path) {
    fs::path at = path;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const fs::path link = fs::read_symlink(at, ec);
        if (ec) return Error{ec.message()};
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return Error{reason_of(ELOOP)};
}

unsigned new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

} // namespace

std::string system_reason() { return reason_of(errno); }

long AtomicFile::cookie_write(void* self, const char* bytes, std::size_t size) {
    auto* file = static_cast<AtomicFile*>(self);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file->fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (file->failure_.empty()) file->failure_ = reason_of(n < 0 ? errno : ENOSPC);
            // stdio takes 0 for an error.
            return done > 0 ? static_cast<long>(done) : 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(size);
}

int AtomicFile::cookie_seek(void* self, long long* offset, int whence) {
    auto* file = static_cast<AtomicFile*>(self);
    const off_t at = ::lseek(file->fd_, static_cast<off_t>(*offset), whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int AtomicFile::cookie_close(void*) { return 0; } // the descriptor is closed by commit()

Status AtomicFile::open_stream() {
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* b, std::size_t n) -> ssize_t {
        return cookie_write(self, b, n);
    };
    io.seek = [](void* self, off64_t* offset, int whence) {
        long long at = *offset;
        const int r = cookie_seek(self, &at, whence);
        *offset = static_cast<off64_t>(at);
        return r;
    };
    io.close = cookie_close;
    stream_ = ::fopencookie(this, "w", io);
    if (!stream_) return {system_reason()};
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
    return {};
}

Status AtomicFile::open(const fs::path& target) {
    discard();
    failure_.clear();
    target_ = target;
    straight_ = false;
    keep_owner_ = false;
    if (target == "-") {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) return {"cannot write to standard output: " + system_reason()};
        straight_ = true;
        return open_stream();
    }
    // A FIFO or device however it is reached (/dev/stdout and /proc/self/fd
    // links to pipes among them, whose link text names no file): in order
    // as it comes, to whoever reads it, with nothing to rename.
    if (struct stat reached {}; ::stat(target.c_str(), &reached) == 0 &&
                                (S_ISFIFO(reached.st_mode) || S_ISCHR(reached.st_mode))) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return {"cannot open: " + system_reason()};
        straight_ = true;
        return open_stream();
    }
    const Result<fs::path> followed = follow_links(target);
    if (!followed.ok()) return {"cannot follow the link: " + followed.error()};
    replaced_ = followed.value();
    struct stat st {};
    mode_ = new_file_mode();
    if (::stat(replaced_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {reason_of(EISDIR)};
        if (!S_ISREG(st.st_mode)) return {"not a file that can be written (a block device or a socket)"};
        mode_ = st.st_mode & 07777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        keep_owner_ = true;
    } else if (errno != ENOENT) {
        return {"cannot write: " + system_reason()};
    }

    fs::path dir = replaced_.parent_path();
    if (dir.empty()) dir = ".";
    // Hidden, and named after its target.
    std::string base = replaced_.filename().string().substr(0, TEMP_NAME_KEEP);
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        std::string leaf(1, '.');
        leaf += base;
        leaf += '.';
        leaf += random_letters(12);
        const fs::path name = dir / leaf;
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            temp_ = name;
            cleanup_slot_ = signals::remember_temporary(temp_);
            break;
        }
        if (errno != EEXIST) return {"cannot create a file beside it: " + system_reason()};
    }
    if (fd_ < 0) return {"cannot create a file beside it: " + reason_of(EEXIST)};
    Status opened = open_stream();
    if (!opened.ok()) discard();
    return opened;
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    return stream_ && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream_) ==
                                            bytes.size());
}

std::string AtomicFile::write_error() const {
    return failure_.empty() ? reason_of(EIO) : failure_;
}

Status AtomicFile::commit() {
    if (!stream_) return {"not open for writing"};
    bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    std::fclose(stream_);
    stream_ = nullptr;
    if (ok && !straight_) {
        // Root replacing someone's file gives it back to them; others cannot, and need not.
        if (keep_owner_ && ::fchown(fd_, owner_, group_) != 0) {
        }
        ::fchmod(fd_, static_cast<mode_t>(mode_));
        // The data on the disk before the name points at it, so that a
        // power cut leaves the old file or the whole new one.
        if (::fsync(fd_) != 0) {
            if (failure_.empty()) failure_ = system_reason();
            ok = false;
        }
    }
    if (::close(fd_) != 0 && ok) {
        if (failure_.empty()) failure_ = system_reason();
        ok = false;
    }
    fd_ = -1;
    if (!ok) {
        const std::string why = write_error();
        discard();
        return {why};
    }
    if (straight_) return {};
    if (std::rename(temp_.c_str(), replaced_.c_str()) != 0) {
        const std::string why = system_reason();
        discard();
        return {"cannot replace: " + why};
    }
    temp_.clear();
    signals::forget_temporary(cleanup_slot_);
    cleanup_slot_ = 0;
    fs::path dir = replaced_.parent_path();
    if (dir.empty()) dir = ".";
    // The rename itself on the disk; a folder that cannot be synced is no failure.
    if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

void AtomicFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        signals::forget_temporary(cleanup_slot_);
        cleanup_slot_ = 0;
    }
}

Status write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    AtomicFile file;
    Status done = file.open(path);
    if (done.ok()) {
        file.write(bytes);
        done = file.commit();
    }
    if (!done.ok()) done.error = path.string() + ": " + done.error;
    return done;
}

Status check_not_an_input(const fs::path& output, const std::vector<fs::path>& inputs) {
    struct stat out {};
    if (output == "-" || ::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return {};
    for (const fs::path& input : inputs) {
        struct stat in {};
        if (input == "-" || ::stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            std::string message(1, '\'');
            message += output.string();
            message += "' is also an input, not written over";
            return {message};
        }
    }
    return {};
}

bool is_standard_output(const fs::path& output) {
    if (output == "-") return true;
    struct stat out {}, named {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(output.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

Result<fs::path> claim_free_name(const fs::path& dir, fs::path (*name_for)(unsigned), unsigned last) {
    for (unsigned n = 1; n <= last; ++n) {
        const fs::path path = dir / name_for(n);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return Error{"cannot write in " + dir.string() + ": " + system_reason()};
    }
    return Error{"no free name left in " + dir.string() + " (" + name_for(last).string() +
                 " is taken)"};
}

} // namespace host
