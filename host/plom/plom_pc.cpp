#include "host/plom/plom_pc.h"

#include <algorithm>

#include "host/common/data_files.h"
#include "host/common/johab_conversion.h"
#include "viewer/viewer.h"

namespace host::plom {

namespace {

// Each component between backslashes in Johab where it converts cleanly.
std::string johab_dos_path(const std::string& dos_path) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t cut = dos_path.find('\\', from);
        const std::string part = dos_path.substr(from, cut - from);
        out += johab_file_name(part).value_or(part);
        if (cut == std::string::npos) return out;
        out += '\\';
        from = cut + 1;
    }
}

} // namespace

const ProgramDescriptor PLOM_PROGRAM{PROGRAM_DOS_DIR, PROGRAM_DOS_PATH, viewer::plom_main,
                                     viewer::reset_program_image};

bool set_memory_figures(machine::Dos& dos, std::uint32_t kb) {
    if (kb < MIN_MEMORY_KB_FIGURE || kb > MAX_MEMORY_KB_FIGURE) return false;
    // kb * 1024 / 16 paragraphs in all, one of them the block's own header.
    const std::uint32_t paragraphs = kb * 64 - 1;
    std::uint32_t block = std::min<std::uint32_t>(0x0800, paragraphs);
    std::uint32_t free = paragraphs - block;
    if (free > 0xFFFF) {
        free = 0xFFFF;
        block = paragraphs - free;
    }
    dos.program_block_paragraphs = static_cast<std::uint16_t>(block);
    dos.largest_free_paragraphs = static_cast<std::uint16_t>(free);
    return true;
}

PlomPc::PlomPc(const RunOptions& options) {
    vga.attach(machine());
    bios_video.attach(machine());
    keyboard.attach(machine());
    if (!options.vga) bios_video.active_display_code = machine::DCC_EGA_COLOUR;

    runner.mount_host_root();
    runner.mount(PROGRAM_DOS_DIR, options.program_dirs.read_dirs, options.program_dirs.write_dir);
    if (options.current_dir)
        runner.set_current_directory(machine::Dos::dos_path_for_host(*options.current_dir));
    if (options.program_dirs.settings_file)
        machine().dos().map_file(SETTINGS_DOS_PATH, *options.program_dirs.settings_file);
    std::vector<HostFile> files;
    for (const std::string& path : find_in_installed_samples(options.files)) files.push_back({path, {}});
    set_files(files);
    if (options.memory_kb) set_memory_figures(machine().dos(), *options.memory_kb);
}

void PlomPc::set_files(const std::vector<HostFile>& files) {
    machine::Dos& dos = machine().dos();
    for (const std::string& path : mapped_files_) dos.unmap_file(path);
    mapped_files_.clear();
    std::vector<std::string> arguments;
    for (const HostFile& file : files) {
        const std::string host_spelling = machine::Dos::dos_path_for_host(file.path);
        const std::string dos_path = johab_dos_path(host_spelling);
        if (dos_path != host_spelling || !file.contents.empty()) {
            std::error_code ec;
            const std::filesystem::path host =
                !file.contents.empty() ? file.contents
                                       : std::filesystem::absolute(file.path, ec).lexically_normal();
            dos.map_file(dos_path, host);
            mapped_files_.push_back(dos_path);
        }
        arguments.push_back(dos_path);
    }
    runner.set_arguments(std::move(arguments));
}

} // namespace host::plom
