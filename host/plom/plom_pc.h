// A PC for PLOM: VGA, BIOS video and keyboard on a program runner, DOS with
// the program directory at C:\PLOM and the host's root at Z:\.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/plom/program_dirs.h"
#include "host/runner/program_runner.h"
#include "machine/core/machine.h"
#include "machine/video/bios_keyboard.h"
#include "machine/video/bios_video.h"
#include "machine/video/vga.h"

namespace host::plom {

inline constexpr char PROGRAM_DOS_DIR[] = "C:\\PLOM";
inline constexpr char PROGRAM_DOS_PATH[] = "C:\\PLOM\\PLOM.EXE";
inline constexpr std::uint32_t MIN_MEMORY_KB_FIGURE = 1;
inline constexpr std::uint32_t MAX_MEMORY_KB_FIGURE = 2047;

inline constexpr char SETTINGS_DOS_PATH[] = "C:\\PLOM\\PLOM.CFG";

// The viewer as the runner knows it.
extern const ProgramDescriptor PLOM_PROGRAM;

// A host file as the program gets it.
struct HostFile {
    std::string path; // as given: its DOS path and the name the viewer shows
    // Read in its place (a converted copy); empty: path itself.
    std::filesystem::path contents;
};

struct RunOptions {
    ProgramDirs program_dirs;
    // Host folder that is the DOS current directory; none: C:\PLOM.
    std::optional<std::filesystem::path> current_dir;
    bool vga = true; // false: the BIOS reports an EGA display
    // The memory the viewer's check finds, in KB; none: DOS's own figures.
    std::optional<std::uint32_t> memory_kb;
    // Host paths, handed to the program as DOS paths (any number of them);
    // set_files says more.
    std::vector<std::string> files;
};

// Sets DOS's figures so that 16 x largest free block + 16 x (program block
// + 1) is kb * 1024 bytes; false (nothing changed) outside 1-2047.
bool set_memory_figures(machine::Dos& dos, std::uint32_t kb);

class PlomPc {
public:
    explicit PlomPc(const RunOptions& options);

    // The program's arguments from now on: each file's DOS path on Z:, with
    // every folder and file name that is UTF-8 with Hangul in it spelt in
    // Johab where each of its characters converts (so the viewer shows it),
    // and mapped back onto the host file, or onto the file read in its place.
    void set_files(const std::vector<HostFile>& files);

    // Runs the program once from a fresh start; its exit status.
    int run() { return runner.run(); }
    machine::Machine& machine() { return runner.machine(); }

    // Devices before the runner's machine, which holds pointers to them.
    machine::Vga vga;
    machine::BiosVideo bios_video{vga};
    machine::BiosKeyboard keyboard;
    ProgramRunner runner{PLOM_PROGRAM};

private:
    std::vector<std::string> mapped_files_; // DOS paths set_files mapped
};

} // namespace host::plom
