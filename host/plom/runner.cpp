#include "host/plom/runner.h"

#include <algorithm>

#include "host/common/data_files.h"
#include "viewer/viewer.h"

namespace host::plom {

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
    runner.set_host_files(find_in_installed_samples(options.files));
    if (options.memory_kb) set_memory_figures(machine().dos(), *options.memory_kb);
}

} // namespace host::plom
