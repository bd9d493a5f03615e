/*
 * Tells what a path holds from its metadata and first bytes. look_at_file stats the path, turns
 * away what is not a regular file, reads the head and hands it to kind_of, which tries fixed
 * signatures before the text test. Each failure on the way returns early with kind still
 * unreadable, so a kind is set only after the read has succeeded. kind_phrase puts a kind into
 * words.
 */
#include "host/common/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace host {

namespace {

bool starts(const std::vector<std::uint8_t>& head, std::size_t at, std::string_view magic) {
    return head.size() >= at + magic.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// Bytes from 0x80 up pass, so multi-byte text encodings count as text. An empty head would pass
// too, which is why kind_of rules that out first.
bool looks_like_text(const std::vector<std::uint8_t>& head) {
    for (std::uint8_t b : head)
        if (b == 0 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) ||
            b == 0x7F)
            return false;
    return true;
}

FileKind kind_of(const std::vector<std::uint8_t>& head) {
    if (head.empty()) return FileKind::empty;
    if (starts(head, 2, "ADLIB-")) return FileKind::bnk;
    if (starts(head, 0, "MThd")) return FileKind::midi;
    if (starts(head, 0, "Vgm ")) return FileKind::vgm;
    if (starts(head, 0, "\x1F\x8B")) return FileKind::gzip;
    if (starts(head, 0, "RIFF") && starts(head, 8, "WAVE")) return FileKind::wav;
    if (starts(head, 0, "fLaC")) return FileKind::flac;
    if (starts(head, 0, "\x89PNG")) return FileKind::png;
    // Comes after the signatures, since "MThd" or "fLaC" followed by printable bytes would pass as
    // text as well.
    if (looks_like_text(head)) return FileKind::text;
    return FileKind::other;
}

} // namespace

FileLook look_at_file(const std::filesystem::path& path) {
    FileLook look;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) look.reason = std::strerror(errno);
        return look;
    }
    if (S_ISDIR(st.st_mode)) {
        look.reason = std::strerror(EISDIR);
        return look;
    }
    if (!S_ISREG(st.st_mode)) {
        look.reason = S_ISFIFO(st.st_mode) ? "a FIFO, not a file" : "a device, not a file";
        return look;
    }
    look.size_bytes = static_cast<std::uint64_t>(st.st_size);
    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        look.reason = std::strerror(errno);
        return look;
    }
    look.head.resize(FILE_HEAD_BYTES);
    std::size_t got = 0;
    // read may give fewer bytes than asked for, so got advances until the head is full or the file
    // ends.
    while (got < look.head.size()) {
        const ssize_t n = ::read(fd, look.head.data() + got, look.head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            look.reason = std::strerror(errno);
            ::close(fd);
            look.head.clear();
            return look;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the zeros that the first resize put in: a 10-byte text would otherwise carry 4086 NUL
    // bytes and fail the text test.
    look.head.resize(got);
    look.kind = kind_of(look.head);
    return look;
}

std::string kind_phrase(FileKind kind) {
    switch (kind) {
    case FileKind::empty: return "empty";
    case FileKind::bnk: return "a BNK bank";
    case FileKind::midi: return "a MIDI file";
    case FileKind::vgm: return "a VGM file";
    case FileKind::gzip: return "a compressed file";
    case FileKind::wav: return "a WAV file";
    case FileKind::flac: return "a FLAC file";
    case FileKind::png: return "a PNG image";
    case FileKind::text: return "text";
    case FileKind::unreadable:
    case FileKind::other: break;
    }
    return "";
}

} // namespace host
