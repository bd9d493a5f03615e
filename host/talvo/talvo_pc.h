// A PC for TALVO: an FM card (OPL2, OPL3 or none) at a port on a program
// runner, DOS with the host's root at Z:\. The front ends take their turns
// through the runner (keys, pacing of idle time) and listen to the card's
// register writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/runner/program_runner.h"
#include "machine/core/machine.h"
#include "machine/opl/opl_chip.h"

namespace host::talvo {

inline constexpr char PROGRAM_DOS_DIR[] = "C:\\TALVO";
inline constexpr char PROGRAM_DOS_PATH[] = "C:\\TALVO\\TALVO.EXE";
inline constexpr std::uint16_t DEFAULT_PORT = 0x388;
// The longest a front end lets a run go on, in machine time.
inline constexpr machine::Units ONE_HOUR_UNITS = 3600ull * machine::PIT_INPUT_HZ;

// The player as the runner knows it.
extern const ProgramDescriptor TALVO_PROGRAM;

enum class ChipChoice { none, opl2, opl3 };

struct RunOptions {
    ChipChoice chip = ChipChoice::opl3;
    std::uint16_t port = DEFAULT_PORT;
    // Host paths, handed to the program as DOS paths (any number of them).
    std::vector<std::string> files;
};

class TalvoPc {
public:
    using WriteListener = std::function<void(const machine::OplRegisterWrite&)>;
    using KeySource = std::function<bool(machine::Units t)>;
    using IdleSink = std::function<void(machine::Units t)>;
    using TurnObserver = std::function<void(machine::HostTurn turn, machine::Units t)>;

    explicit TalvoPc(const RunOptions& options);

    // Every register write the card receives goes to each listener, in order.
    void add_write_listener(WriteListener listener);
    // The turns of TALVO's front ends: at each key check the console key is
    // there when key_waiting(t) says so (never without one); the clock's
    // idle runs go to idle(t) first (a pacer, the sound so far); observe
    // sees every turn, once it has been answered.
    void set_turns(KeySource key_waiting, IdleSink idle = {}, TurnObserver observe = {});

    // Runs the program once from a fresh start; its exit code.
    int run();
    machine::Machine& machine() { return runner.machine(); }

    // Machine time of the timer interrupt in which the song stopped.
    std::optional<machine::Units> song_end_units() const { return song_end_units_; }

    // Null without a card; before the runner's machine, which holds a pointer to it.
    std::unique_ptr<machine::OplChip> chip;
    ProgramRunner runner{TALVO_PROGRAM};

private:
    static void note_song_end(void* pc);

    std::vector<WriteListener> listeners_;
    std::optional<machine::Units> song_end_units_;
};

} // namespace host::talvo
