// DOS as the programs see it: files through DOS paths mapped onto host
// folders, the console, and the memory services.
//
// Paths: a DOS path (drive, backslashes, case-insensitive) is made absolute
// against the current directory and mapped through the longest mounted
// prefix. A mount can read from several host folders in turn (the user's
// data folder before the install's) and writes to one. A single DOS path
// can be mapped onto one host file, before any mount: the settings file
// kept apart from the fonts beside it, a name that differs on the host (a
// Johab name for a UTF-8 one), a converted copy read in a file's place.
// A file opened for
// writing is written beside its target under an unpredictable temporary
// name and renamed into place (its mode kept, synced first) when it is
// closed, so a save is never left half-written; a link is followed, a FIFO
// or a device written straight through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace machine {

enum class DosOpenMode { read, write };

class Dos {
public:
    Dos() = default;
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;
    ~Dos();

    // --- paths -------------------------------------------------------------
    // dos_prefix like "C:\\PLOM" or "Z:\\". read_dirs are tried in order; a
    // write goes to write_dir (the first read dir when empty).
    void mount(const std::string& dos_prefix, std::vector<std::filesystem::path> read_dirs,
               std::filesystem::path write_dir = {});
    // Reads and writes of exactly this DOS path (ignoring ASCII case) go to
    // host_file; an empty host_file makes the path name no file at all.
    // Mapping the same path again replaces the mapping.
    void map_file(const std::string& dos_path, std::filesystem::path host_file);
    void unmap_file(const std::string& dos_path);
    void set_current_directory(const std::string& dos_dir);
    const std::string& current_directory() const { return cwd_; }
    // Absolute, upper-cased DOS path with . and .. resolved.
    std::string absolute(const std::string& dos_path) const;
    // The host file a DOS path names for reading, if it exists.
    std::optional<std::filesystem::path> host_path_for_read(const std::string& dos_path) const;
    // The host path a write to the DOS path goes to.
    std::optional<std::filesystem::path> host_path_for_write(const std::string& dos_path) const;
    // The DOS path under which a host file is seen: Z:\ maps the host's root.
    static std::string dos_path_for_host(const std::filesystem::path& host);

    // --- files -------------------------------------------------------------
    // Handle >= 0, or -1 when the file cannot be opened.
    int open(const char* dos_path, DosOpenMode mode);
    // Bytes transferred; 0 at end of file or on error.
    std::int32_t read(int handle, void* buffer, std::int32_t count);
    std::int32_t write(int handle, const void* buffer, std::int32_t count);
    // whence: 0 from start, 1 from current, 2 from end. New position or -1.
    std::int64_t seek(int handle, std::int64_t offset, int whence);
    void close(int handle);
    std::size_t open_file_count() const { return files_.size(); }
    // "HOSTPATH: reason" of the last write that could not be opened or
    // completed, for the host to tell; "" when none failed.
    const std::string& write_failure() const { return write_failure_; }
    // Called with the same words when a write fails; the program itself
    // only sees a handle of -1 or a short count, as DOS gives it.
    std::function<void(const std::string&)> on_write_failure;

    // --- console -------------------------------------------------------------
    void set_console_attribute(std::uint8_t attribute) { console_attribute_ = attribute; }
    std::uint8_t console_attribute() const { return console_attribute_; }
    // What the programs wrote to the console, as plain bytes.
    const std::string& console_text() const { return console_text_; }
    void append_console(const char* bytes, std::size_t size) { console_text_.append(bytes, size); }

    // --- program --------------------------------------------------------------
    // The running program's full DOS path, as DOS keeps it after the
    // environment (where argument 0 comes from). The host sets it.
    std::string program_path;

    // --- memory ------------------------------------------------------------
    // The figures DOS reports: the program's segment prefix, the size of its
    // memory block and the largest free block, in paragraphs.
    std::uint16_t psp_segment = 0x0814;
    std::uint16_t program_block_paragraphs = 0x1000;
    std::uint16_t largest_free_paragraphs = 0x8000;
    // Heap bytes the program may allocate in all; none means no limit.
    std::optional<std::size_t> heap_limit_bytes;

    // DOS function 48h: allocate paragraphs. On failure returns the error
    // code (8) and the largest free block; the machine never hands out DOS
    // blocks, so only the failing request of the memory check is modelled.
    struct AllocResult {
        bool ok;
        std::uint16_t segment_or_error;
        std::uint16_t largest_free;
    };
    AllocResult allocate_paragraphs(std::uint16_t paragraphs) const;
    // The 16-bit word at offset 3 of the memory control block at segment mcb
    // (the program's own block is the one before its segment prefix).
    std::uint16_t mcb_size(std::uint16_t mcb_segment) const;

    // Heap for the programs' allocations (bounded by heap_limit_bytes).
    void* heap_alloc(std::size_t bytes);
    void heap_free(void* block);
    std::size_t heap_in_use() const { return heap_in_use_; }
    std::size_t heap_blocks() const { return heap_.size(); }

private:
    struct Mount {
        std::string prefix; // upper-cased, ends without a backslash unless a root "X:\"
        std::vector<std::filesystem::path> read_dirs;
        std::filesystem::path write_dir;
    };
    struct OpenFile {
        std::FILE* stream = nullptr;
        DosOpenMode mode = DosOpenMode::read;
        std::filesystem::path temp_path; // empty: written straight through
        std::filesystem::path final_path;
        unsigned mode_bits = 0;
    };
    struct MappedFile {
        std::string dos_path; // absolute
        std::filesystem::path host_file;
    };
    const Mount* find_mount(const std::string& absolute_path, std::string& rest) const;
    static bool open_for_write(const std::filesystem::path& host, OpenFile& f);
    static unsigned current_umask();
    void note_write_failure(const std::filesystem::path& host, int error);
    const MappedFile* find_mapped(const std::string& absolute_path) const;

    std::vector<Mount> mounts_;
    std::vector<MappedFile> mapped_;
    std::string cwd_ = "C:\\";
    std::map<int, OpenFile> files_;
    int next_handle_ = 5; // 0-4 are the standard devices
    std::uint8_t console_attribute_ = 7;
    std::string console_text_;
    std::string write_failure_;
    std::map<void*, std::size_t> heap_;
    std::size_t heap_in_use_ = 0;
};

} // namespace machine
