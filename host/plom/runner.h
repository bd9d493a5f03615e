// A PC for PLOM: VGA, BIOS video and keyboard, DOS with the program
// directory at C:\PLOM and the host's root at Z:\, and the viewer's main
// routine called with DOS-style arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/plom/program_dirs.h"
#include "machine/video/bios_keyboard.h"
#include "machine/video/bios_video.h"
#include "machine/core/machine.h"
#include "machine/video/vga.h"

namespace host::plom {

inline constexpr char PROGRAM_DOS_DIR[] = "C:\\PLOM";
inline constexpr char PROGRAM_DOS_PATH[] = "C:\\PLOM\\PLOM.EXE";
inline constexpr std::uint32_t MIN_MEMORY_KB_FIGURE = 1;
inline constexpr std::uint32_t MAX_MEMORY_KB_FIGURE = 2047;

struct RunOptions {
    ProgramDirs program_dirs;
    // Host folder that is the DOS current directory; none: C:\PLOM.
    std::optional<std::filesystem::path> current_dir;
    bool vga = true; // false: the BIOS reports an EGA display
    // The memory the viewer's check finds, in KB; none: DOS's own figures.
    std::optional<std::uint32_t> memory_kb;
    // Host paths, handed to the program as DOS paths (any number of them).
    std::vector<std::string> files;
};

// Sets DOS's figures so that 16 x largest free block + 16 x (program block
// + 1) is kb * 1024 bytes; false (nothing changed) outside 1-2047.
bool set_memory_figures(machine::Dos& dos, std::uint32_t kb);

// The arguments the program gets: its own path, then each file as a DOS path.
std::vector<std::string> dos_arguments(const std::vector<std::string>& files);

class PlomPc {
public:
    explicit PlomPc(const RunOptions& options);
    ~PlomPc();
    PlomPc(const PlomPc&) = delete;
    PlomPc& operator=(const PlomPc&) = delete;

    // Runs the program once from a fresh start; its exit status.
    int run();

    // Devices before the machine, which holds pointers to them.
    machine::Vga vga;
    machine::BiosVideo bios_video{vga};
    machine::BiosKeyboard keyboard;
    machine::Machine machine;

private:
    std::vector<std::string> arguments_;
};

} // namespace host::plom
