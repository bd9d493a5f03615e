#include "machine/core/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

namespace machine {

namespace fs = std::filesystem;

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool iequal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::vector<std::string> split(const std::string& rest) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : rest) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The entry of dir whose name equals name, exactly or else ignoring ASCII case.
std::optional<fs::path> find_entry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::path exact = dir / name;
    if (fs::exists(exact, ec)) return exact;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (iequal(it->path().filename().string(), name)) return it->path();
    }
    return std::nullopt;
}

// Walks the components below root; the last one may be missing when
// allow_missing_leaf is set.
std::optional<fs::path> walk(const fs::path& root, const std::vector<std::string>& parts,
                             bool allow_missing_leaf) {
    fs::path at = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto found = find_entry(at, parts[i]);
        if (!found) {
            if (allow_missing_leaf && i + 1 == parts.size()) return at / parts[i];
            return std::nullopt;
        }
        at = *found;
    }
    return at;
}

// Where a write lands: the end of a chain of symbolic links.
fs::path follow_links(fs::path at) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const fs::path link = fs::read_symlink(at, ec);
        if (ec) return at;
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
}

// A name beside target that nobody can have planted a file or link under
// beforehand: random, and created with O_EXCL. -1 with errno on failure.
int create_temp_beside(const fs::path& target, fs::path& temp) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device noise;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(1, '.');
        name += target.filename().string().substr(0, 200);
        name += '.';
        for (int i = 0; i < 12; ++i) name.push_back(LETTERS[noise() % 36]);
        temp = target.parent_path() / name;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

Dos::~Dos() {
    while (!files_.empty()) close(files_.begin()->first);
    for (auto& [block, size] : heap_) std::free(block);
}

void Dos::mount(const std::string& dos_prefix, std::vector<fs::path> read_dirs,
                fs::path write_dir) {
    Mount m;
    m.prefix = absolute(dos_prefix);
    m.read_dirs = std::move(read_dirs);
    m.write_dir = write_dir.empty() && !m.read_dirs.empty() ? m.read_dirs.front() : write_dir;
    mounts_.push_back(std::move(m));
}

void Dos::map_file(const std::string& dos_path, fs::path host_file) {
    unmap_file(dos_path);
    mapped_.push_back({absolute(dos_path), std::move(host_file)});
}

void Dos::unmap_file(const std::string& dos_path) {
    const std::string abs = absolute(dos_path);
    std::erase_if(mapped_, [&](const MappedFile& f) { return iequal(f.dos_path, abs); });
}

const Dos::MappedFile* Dos::find_mapped(const std::string& abs) const {
    for (const auto& f : mapped_)
        if (iequal(f.dos_path, abs)) return &f;
    return nullptr;
}

void Dos::set_current_directory(const std::string& dos_dir) { cwd_ = absolute(dos_dir); }

std::string Dos::absolute(const std::string& dos_path) const {
    std::string path = dos_path;
    for (char& c : path)
        if (c == '/') c = '\\';
    char drive = cwd_.empty() ? 'C' : cwd_[0];
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        drive = upper(path[0]);
        rest = path.substr(2);
    }
    std::vector<std::string> parts;
    if (rest.empty() || rest[0] != '\\') {
        if (!cwd_.empty() && cwd_[0] == drive) parts = split(cwd_.substr(2));
    }
    for (auto& part : split(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out(1, drive);
    out += ":";
    if (parts.empty()) return out + "\\";
    for (auto& part : parts) out += "\\" + part;
    return out;
}

const Dos::Mount* Dos::find_mount(const std::string& abs, std::string& rest) const {
    const Mount* best = nullptr;
    for (const auto& m : mounts_) {
        const std::string& p = m.prefix;
        bool root = p.size() == 3;
        std::size_t n = root ? 3 : p.size();
        if (abs.size() < n || !iequal(abs.substr(0, n), root ? p : p.substr(0, n))) continue;
        if (!root && abs.size() > n && abs[n] != '\\') continue;
        if (!best || p.size() > best->prefix.size()) {
            best = &m;
            rest = abs.size() > n ? abs.substr(n) : std::string();
        }
    }
    return best;
}

std::optional<fs::path> Dos::host_path_for_read(const std::string& dos_path) const {
    const std::string abs = absolute(dos_path);
    if (const MappedFile* f = find_mapped(abs)) {
        std::error_code ec;
        if (f->host_file.empty() || !fs::exists(f->host_file, ec)) return std::nullopt;
        return f->host_file;
    }
    std::string rest;
    const Mount* m = find_mount(abs, rest);
    if (!m) return std::nullopt;
    auto parts = split(rest);
    for (const auto& dir : m->read_dirs) {
        if (auto p = walk(dir, parts, false)) return p;
    }
    return std::nullopt;
}

std::optional<fs::path> Dos::host_path_for_write(const std::string& dos_path) const {
    const std::string abs = absolute(dos_path);
    std::error_code ec;
    if (const MappedFile* f = find_mapped(abs)) {
        if (f->host_file.empty()) return std::nullopt;
        if (f->host_file.has_parent_path()) fs::create_directories(f->host_file.parent_path(), ec);
        return f->host_file;
    }
    std::string rest;
    const Mount* m = find_mount(abs, rest);
    if (!m || m->write_dir.empty()) return std::nullopt;
    auto parts = split(rest);
    if (parts.empty()) return std::nullopt;
    fs::create_directories(m->write_dir, ec);
    return walk(m->write_dir, parts, true);
}

std::string Dos::dos_path_for_host(const fs::path& host) {
    std::error_code ec;
    fs::path abs = fs::absolute(host, ec);
    std::string s = (ec ? host : abs).lexically_normal().string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return "Z:" + s;
}

int Dos::open(const char* dos_path, DosOpenMode mode) {
    if (!dos_path) return -1;
    OpenFile f;
    f.mode = mode;
    if (mode == DosOpenMode::read) {
        auto host = host_path_for_read(dos_path);
        std::error_code ec;
        // Only plain files: a FIFO or a terminal would block the open or the
        // reads, which a DOS file never does.
        if (!host || !fs::is_regular_file(*host, ec)) return -1;
        f.stream = std::fopen(host->c_str(), "rb");
    } else {
        auto host = host_path_for_write(dos_path);
        if (!host) return -1;
        if (!open_for_write(*host, f)) {
            note_write_failure(*host, errno);
            return -1;
        }
    }
    if (!f.stream) return -1;
    int handle = next_handle_++;
    files_.emplace(handle, f);
    return handle;
}

std::int32_t Dos::read(int handle, void* buffer, std::int32_t count) {
    auto it = files_.find(handle);
    if (it == files_.end() || count <= 0 || it->second.mode != DosOpenMode::read) return 0;
    return static_cast<std::int32_t>(
        std::fread(buffer, 1, static_cast<std::size_t>(count), it->second.stream));
}

std::int32_t Dos::write(int handle, const void* buffer, std::int32_t count) {
    auto it = files_.find(handle);
    if (it == files_.end() || count <= 0 || it->second.mode != DosOpenMode::write) return 0;
    return static_cast<std::int32_t>(
        std::fwrite(buffer, 1, static_cast<std::size_t>(count), it->second.stream));
}

std::int64_t Dos::seek(int handle, std::int64_t offset, int whence) {
    auto it = files_.find(handle);
    if (it == files_.end()) return -1;
    int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    if (std::fseek(it->second.stream, static_cast<long>(offset), w) != 0) return -1;
    return std::ftell(it->second.stream);
}

// A file or a new name is written under a temporary name and renamed over
// it when closed (so a save is whole or not at all), keeping its mode; a
// link is followed to the file it names; a FIFO or a character device is
// written straight through; a folder is refused.
bool Dos::open_for_write(const fs::path& host, OpenFile& f) {
    f.final_path = follow_links(host);
    f.mode_bits = 0666 & ~current_umask();
    struct stat st {};
    if (::stat(f.final_path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            f.stream = std::fopen(f.final_path.c_str(), "wb");
            return f.stream != nullptr;
        }
        f.mode_bits = st.st_mode & 07777;
    }
    const int fd = create_temp_beside(f.final_path, f.temp_path);
    if (fd < 0) return false;
    f.stream = ::fdopen(fd, "wb");
    if (!f.stream) {
        const int why = errno;
        ::close(fd);
        ::unlink(f.temp_path.c_str());
        errno = why;
        return false;
    }
    return true;
}

unsigned Dos::current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void Dos::close(int handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return;
    OpenFile f = it->second;
    files_.erase(it);
    bool ok = std::fflush(f.stream) == 0 && std::ferror(f.stream) == 0;
    int why = ok ? 0 : errno;
    if (f.mode == DosOpenMode::write && !f.temp_path.empty()) {
        ::fchmod(::fileno(f.stream), static_cast<mode_t>(f.mode_bits));
        // On the disk before the name points at it: a power cut leaves the
        // old settings or the new ones.
        if (ok && ::fsync(::fileno(f.stream)) != 0) {
            ok = false;
            why = errno;
        }
    }
    if (std::fclose(f.stream) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (f.mode != DosOpenMode::write || f.temp_path.empty()) {
        if (!ok && f.mode == DosOpenMode::write) note_write_failure(f.final_path, why);
        return;
    }
    if (ok && ::rename(f.temp_path.c_str(), f.final_path.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(f.temp_path.c_str());
        note_write_failure(f.final_path, why);
    }
}

void Dos::note_write_failure(const fs::path& host, int error) {
    write_failure_ = host.string() + ": " + std::strerror(error);
    if (on_write_failure) on_write_failure(write_failure_);
}

Dos::AllocResult Dos::allocate_paragraphs(std::uint16_t paragraphs) const {
    if (paragraphs <= largest_free_paragraphs && paragraphs != 0xFFFF)
        return {true, static_cast<std::uint16_t>(psp_segment + program_block_paragraphs + 1),
                largest_free_paragraphs};
    return {false, 8, largest_free_paragraphs};
}

std::uint16_t Dos::mcb_size(std::uint16_t mcb_segment) const {
    return mcb_segment == static_cast<std::uint16_t>(psp_segment - 1) ? program_block_paragraphs
                                                                      : 0;
}

void* Dos::heap_alloc(std::size_t bytes) {
    if (heap_limit_bytes && heap_in_use_ + bytes > *heap_limit_bytes) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) return nullptr;
    heap_[block] = bytes;
    heap_in_use_ += bytes;
    return block;
}

void Dos::heap_free(void* block) {
    auto it = heap_.find(block);
    if (it == heap_.end()) return;
    heap_in_use_ -= it->second;
    std::free(block);
    heap_.erase(it);
}

} // namespace machine
