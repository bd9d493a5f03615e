// Every output of the hosts and tools goes through AtomicFile, so that
// what an output names is never destroyed:
// - a regular file, or a new name, is replaced whole: the data grows under
//   an unpredictable temporary name beside it (made with O_EXCL, so a link
//   planted there is never followed), is synced, gets the old file's mode
//   (a new file's the umask gives) and is renamed over it by commit(). Not
//   committed (an error, an exception, an early return, a signal), the
//   temporary file goes and the target stays as it was;
// - a symbolic link is followed, and the file it names replaced so;
// - a FIFO, a character device or "-" (standard output) is written straight
//   through, in order, with no temporary file;
// - a folder, a block device or a socket is refused.
// Messages do not name the target (the caller knows how it calls it) and
// end with the system's reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/common/result.h"

namespace host {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file, or opens the FIFO, device or standard
    // output (dropping a file still open).
    Status open(const std::filesystem::path& target);
    bool is_open() const { return stream_ != nullptr; }
    // For writing, and seeking and rewriting where seekable().
    std::FILE* stream() const { return stream_; }
    // False for a FIFO or standard output: what is written stays written.
    bool seekable() const { return seekable_; }
    // False on a short write; commit() then fails too.
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes and syncs the data and renames the temporary file over the
    // target (a straight-through output is only flushed); on failure the
    // temporary file is removed.
    Status commit();
    // Drops the temporary file; the target stays as it was.
    void discard();
    // The system's reason for the first write that failed, else "".
    const std::string& failure() const { return failure_; }
    // Why writing failed, in the system's words, for a writer's own message.
    std::string write_error() const;

    const std::filesystem::path& target() const { return target_; }
    // Empty when written straight through.
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    static long cookie_write(void* self, const char* bytes, std::size_t size);
    static int cookie_seek(void* self, long long* offset, int whence);
    static int cookie_close(void* self);
    Status open_stream();

    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    bool straight_ = false;  // no temporary file
    bool seekable_ = true;
    bool keep_owner_ = false; // the replaced file's owner and group
    unsigned mode_ = 0;       // what the file gets on commit
    unsigned owner_ = 0, group_ = 0;
    std::string failure_;
    std::filesystem::path target_;   // as named
    std::filesystem::path replaced_; // links followed
    std::filesystem::path temp_;
    std::size_t cleanup_slot_ = 0;
};

// All of bytes into path, or path as it was; the message starts "PATH: ".
Status write_file_atomically(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes);

// Refuses, before anything is written, an output that is one of the run's
// inputs however it is named (the same device and inode): "'OUT' is also
// an input, not written over". Outputs that do not exist yet, "-", FIFOs
// and devices pass.
Status check_not_an_input(const std::filesystem::path& output,
                          const std::vector<std::filesystem::path>& inputs);

// Whether an output goes to this process's standard output: "-", or a
// name for the same file, pipe or terminal (/dev/stdout, /proc/self/fd/1).
bool is_standard_output(const std::filesystem::path& output);

// The first free name of name_for(1), name_for(2) ... taken at once (an
// empty file made with O_EXCL), so that two processes never get the same
// one; the caller writes it through AtomicFile, or removes it.
Result<std::filesystem::path>
claim_free_name(const std::filesystem::path& dir,
                std::filesystem::path (*name_for)(unsigned number), unsigned last = 9999);

// The system's words for errno's value now ("No space left on device").
std::string system_reason();

} // namespace host
