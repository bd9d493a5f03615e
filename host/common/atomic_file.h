// A file written under a temporary name of its own beside its target and
// renamed into place by commit(), so a reader sees the old file or the
// whole new one. Not committed (an error, an exception, an early return),
// the temporary file goes and the target stays as it was. Temporary names
// are unique, so two runs writing the same target do not clash. Messages
// do not name the target: the caller knows how it calls it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

#include "host/common/result.h"

namespace host {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (dropping one still open).
    Status open(const std::filesystem::path& target);
    bool is_open() const { return stream_ != nullptr; }
    // For writing, seeking and rewriting while open.
    std::FILE* stream() const { return stream_; }
    // False on a short write; commit() then fails too.
    bool write(std::span<const std::uint8_t> bytes);
    // Closes the file, gives it the mode of a new file and renames it over
    // the target; on failure the temporary file is removed.
    Status commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    std::FILE* stream_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

// All of bytes into path, or path as it was; the message starts "PATH: ".
Status write_file_atomically(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes);

} // namespace host
