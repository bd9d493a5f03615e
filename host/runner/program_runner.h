// One program on the emulated PC: its DOS directory and path, the mounts,
// the DOS-style arguments, the platform attached to the machine, the
// program's reset and main routine, and the host's one hook while it runs.
//
// A PC for a program is a list of devices on top of a runner (PlomPc,
// TalvoPc). A run starts from a fresh program image and goes to the
// program's end; while it runs the host is reached only through its turns
// (machine::HostTurn: busy, key check, key wait, idle) and the console. The
// machine is not reset between runs: a new runner is a new PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/core/machine.h"

namespace host {

// What the runner needs to know of a program.
struct ProgramDescriptor {
    const char* dos_dir;  // its folder and the first current directory, "C:\\PLOM"
    const char* dos_path; // argument 0 and DOS's program path, "C:\\PLOM\\PLOM.EXE"
    int (*main)(int argc, char** argv);
    // Puts every module of the program as the loader leaves them.
    void (*reset_image)();
};

// Where the host's root is seen (Z:\home\ann\a.txt for /home/ann/a.txt).
inline constexpr char HOST_ROOT_DOS_DRIVE[] = "Z:\\";

class ProgramRunner {
public:
    using TurnHook = std::function<void(machine::HostTurn turn, machine::Units t)>;
    using ConsoleSink =
        std::function<void(const char* bytes, std::size_t size, std::uint8_t attribute)>;

    // A machine with the program's path set and its folder as the current
    // directory (mount it with mount()).
    explicit ProgramRunner(const ProgramDescriptor& program);
    ~ProgramRunner();
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    machine::Machine& machine() { return machine_; }
    const machine::Machine& machine() const { return machine_; }
    const ProgramDescriptor& program() const { return program_; }

    // --- DOS ---------------------------------------------------------------
    // dos_prefix like "C:\\PLOM": read_dirs tried in order, writes to
    // write_dir (the first read dir when empty).
    void mount(const std::string& dos_prefix, std::vector<std::filesystem::path> read_dirs,
               std::filesystem::path write_dir = {});
    // Z:\ on the host's root, where host files are handed over.
    void mount_host_root();
    void set_current_directory(const std::string& dos_dir);

    // --- arguments -----------------------------------------------------------
    // Arguments 1.. as the program gets them (DOS paths, text).
    void set_arguments(std::vector<std::string> dos_arguments);
    // Host paths, each handed over as its DOS path on Z:.
    void set_host_files(const std::vector<std::string>& host_paths);
    // Every argument, argument 0 (the program's path) first.
    std::vector<std::string> arguments() const;

    // --- the host --------------------------------------------------------------
    // The host's one hook while the program runs (also reachable as
    // machine().hooks().turn).
    void set_turn_hook(TurnHook hook) { machine_.hooks().turn = std::move(hook); }
    void set_console(ConsoleSink sink) { machine_.hooks().console_out = std::move(sink); }
    // Called after the program's reset, right before its main routine: the
    // place for the program's documented hooks and for starting real time.
    std::function<void()> on_start;

    // Runs the program once from a fresh image; its exit status. The
    // platform stays attached to this machine afterwards (until another
    // runner runs or this one goes).
    int run();

private:
    const ProgramDescriptor& program_;
    machine::Machine machine_;
    std::vector<std::string> arguments_;
};

} // namespace host
