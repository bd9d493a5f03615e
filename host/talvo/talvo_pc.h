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
#include "player/player_image.h"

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

// The PC and the program as one value, saved at a key check in the
// player's wait for its key: the program's image, the machine's running
// state, the card's registers and timers, the song's end if it has come.
// The card's sound is the host's (ChipSound::State); DOS is not in it (at
// that wait the player has no file open and its memory holds the song as
// it was loaded, unchanged).
struct PcSnapshot {
    player::TalvoImage image;
    machine::MachineState machine;
    std::optional<machine::OplChip> chip;
    std::optional<machine::Units> song_end_units;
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

    // --- snapshots -----------------------------------------------------------
    // Whether the turn now is a key check in the player's wait for its key,
    // the one place a snapshot is saved or loaded: there the program's
    // call stack is the same at every time of the song.
    bool at_snapshot_point() const;
    // Only at a snapshot point.
    PcSnapshot save() const;
    // At a snapshot point; the snapshot may come from another PC's run of
    // the same files (the song's memory stays this run's). False, with
    // nothing loaded, anywhere else or when this run's song is not the
    // snapshot's. The console key is not there after it.
    bool load(const PcSnapshot& snapshot);

    // Null without a card; before the runner's machine, which holds a pointer to it.
    std::unique_ptr<machine::OplChip> chip;
    ProgramRunner runner{TALVO_PROGRAM};

private:
    static void note_song_end(void* pc);
    // The card's writes to this PC's listeners.
    void hook_chip();

    std::vector<WriteListener> listeners_;
    std::optional<machine::Units> song_end_units_;
    bool in_key_check_ = false;
};

} // namespace host::talvo
