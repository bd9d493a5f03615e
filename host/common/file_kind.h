// What a file given on a command line is, told before a program sees it:
// whether it can be read at all (and the system's reason when not), and
// which kind of file its first bytes say it is, so that a bank given as a
// song, or a licence text as a bank, is named for what it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

enum class FileKind {
    unreadable, // missing, a folder, a FIFO, a device, no permission: see reason
    empty,
    bnk,  // "ADLIB-" at 2, as banks have it
    midi, // "MThd"
    vgm,  // "Vgm "
    gzip, // a compressed file (a .vgz among them)
    wav,  // "RIFF" .... "WAVE"
    flac, // "fLaC"
    png,
    text, // no NUL and no control bytes but line ends, tabs, form feeds and ^Z
    other, // none of these: what a program's own format may be
};

struct FileLook {
    FileKind kind = FileKind::unreadable;
    // For unreadable: the system's words ("Is a directory", "No such file
    // or directory"); "" for a plain missing file, which needs none.
    std::string reason;
    std::uint64_t size_bytes = 0;
    std::vector<std::uint8_t> head; // the first bytes, up to HEAD_BYTES
};

inline constexpr std::size_t FILE_HEAD_BYTES = 4096;

// Looks without blocking: a FIFO or a device is never opened.
FileLook look_at_file(const std::filesystem::path& path);

// "a BNK bank", "a MIDI file", "text" ...; "" for other and unreadable.
std::string kind_phrase(FileKind kind);

} // namespace host
