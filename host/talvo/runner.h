// A PC for TALVO: an FM card (OPL2, OPL3 or none) at a port, DOS with the
// host's root at Z:\, and the player's main routine called with DOS-style
// arguments. The front ends plug in the keyboard, the pacing of idle time
// and listeners on the card's register writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/talvo/pacing.h"
#include "machine/core/machine.h"
#include "machine/opl/opl_chip.h"

namespace host::talvo {

inline constexpr char PROGRAM_DOS_DIR[] = "C:\\TALVO";
inline constexpr char PROGRAM_DOS_PATH[] = "C:\\TALVO\\TALVO.EXE";
inline constexpr std::uint16_t DEFAULT_PORT = 0x388;
// The longest a front end lets a run go on, in machine time.
inline constexpr machine::Units ONE_HOUR_UNITS = 3600ull * machine::PIT_INPUT_HZ;

enum class ChipChoice { none, opl2, opl3 };

struct RunOptions {
    ChipChoice chip = ChipChoice::opl3;
    std::uint16_t port = DEFAULT_PORT;
    // Host paths, handed to the program as DOS paths (any number of them).
    std::vector<std::string> files;
};

// The arguments the program gets: its own path, then each file as a DOS path.
std::vector<std::string> dos_arguments(const std::vector<std::string>& files);

class TalvoPc {
public:
    using WriteListener = std::function<void(const machine::OplRegisterWrite&)>;
    using KeySource = std::function<bool(machine::Units t)>;
    using ConsoleSink = std::function<void(const char* bytes, std::size_t size)>;

    explicit TalvoPc(const RunOptions& options);
    ~TalvoPc();
    TalvoPc(const TalvoPc&) = delete;
    TalvoPc& operator=(const TalvoPc&) = delete;

    // Every register write the card receives goes to each listener, in order.
    void add_write_listener(WriteListener listener);
    // Whether a key is waiting at machine time t; without one, never.
    void set_key_source(KeySource key_waiting);
    // Real-time pacing of idle time; without one, the machine runs flat out.
    void set_pacer(Pacer* pacer) { pacer_ = pacer; }
    void set_console(ConsoleSink sink);

    // Runs the program once; its exit code.
    int run();

    // Machine time of the timer interrupt in which the song stopped.
    std::optional<machine::Units> song_end_units() const { return song_end_units_; }
    // Null without a card.
    machine::OplChip* chip() { return chip_.get(); }

    machine::Machine machine;

private:
    static void note_song_end(void* pc);

    std::unique_ptr<machine::OplChip> chip_;
    std::vector<std::string> arguments_;
    std::vector<WriteListener> listeners_;
    KeySource key_waiting_;
    ConsoleSink console_;
    Pacer* pacer_ = nullptr;
    std::optional<machine::Units> song_end_units_;
};

} // namespace host::talvo
