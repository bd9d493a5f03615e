#include "host/common/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

Status AtomicFile::open(const fs::path& target) {
    discard();
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Hidden, and named after its target for whoever finds one after a crash.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string pattern = (dir / name).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {std::string("cannot create a file beside it: ") + std::strerror(errno)};
    stream_ = ::fdopen(fd, "w+b");
    if (!stream_) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        ::unlink(pattern.c_str());
        return {"cannot write: " + why};
    }
    target_ = target;
    temp_ = pattern;
    return {};
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    return stream_ && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream_) ==
                                            bytes.size());
}

Status AtomicFile::commit() {
    if (!stream_) return {"not open for writing"};
    bool ok = std::ferror(stream_) == 0;
    ok = std::fflush(stream_) == 0 && ok;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (!ok) {
        discard();
        return {"write failed (disk full?)"};
    }
    // mkstemp makes the file private; give it the usual mode of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_.c_str(), 0666 & ~mask);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        discard();
        return {"cannot replace: " + why};
    }
    temp_.clear();
    return {};
}

void AtomicFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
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

} // namespace host
