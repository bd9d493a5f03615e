#include "host/plom/runner.h"

#include <algorithm>

#include "host/common/data_files.h"
#include "platform/platform.h"
#include "viewer/viewer.h"

namespace host::plom {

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

std::vector<std::string> dos_arguments(const std::vector<std::string>& files) {
    std::vector<std::string> args{PROGRAM_DOS_PATH};
    for (const auto& file : files) args.push_back(machine::Dos::dos_path_for_host(file));
    return args;
}

PlomPc::PlomPc(const RunOptions& options)
    : arguments_(dos_arguments(find_in_installed_samples(options.files))) {
    vga.attach(machine);
    bios_video.attach(machine);
    keyboard.attach(machine);
    if (!options.vga) bios_video.active_display_code = machine::DCC_EGA_COLOUR;

    auto& dos = machine.dos();
    dos.mount("Z:\\", {"/"});
    dos.mount(PROGRAM_DOS_DIR, options.program_dirs.read_dirs, options.program_dirs.write_dir);
    if (options.current_dir)
        dos.set_current_directory(machine::Dos::dos_path_for_host(*options.current_dir));
    else
        dos.set_current_directory(PROGRAM_DOS_DIR);
    dos.program_path = PROGRAM_DOS_PATH;
    if (options.memory_kb) set_memory_figures(dos, *options.memory_kb);
}

PlomPc::~PlomPc() { platform::attach(nullptr); }

int PlomPc::run() {
    platform::attach(&machine);
    // A fresh program image: every module's variables as the loader leaves them.
    viewer::reset_program_image();

    std::vector<std::string> args = arguments_;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return viewer::plom_main(static_cast<int>(args.size()), argv.data());
}

} // namespace host::plom
