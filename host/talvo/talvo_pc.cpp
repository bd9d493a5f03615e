#include "host/talvo/talvo_pc.h"

#include "host/common/data_files.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace host::talvo {

const ProgramDescriptor TALVO_PROGRAM{PROGRAM_DOS_DIR, PROGRAM_DOS_PATH, player::talvo_main,
                                      player::reset_program_image};

TalvoPc::TalvoPc(const RunOptions& options) {
    if (options.chip != ChipChoice::none) {
        chip = std::make_unique<machine::OplChip>(
            options.chip == ChipChoice::opl2 ? machine::OplKind::opl2 : machine::OplKind::opl3);
        chip->attach(machine(), options.port);
        // Listeners hear every write; a log of an hour's writes is not needed.
        chip->set_write_log_enabled(false);
        hook_chip();
    }
    runner.mount_host_root();
    runner.set_host_files(find_in_installed_samples(options.files));
    runner.on_start = [this] {
        // After the reset, which clears the program's hooks.
        player::song_end_listener = &TalvoPc::note_song_end;
        player::song_end_context = this;
        song_end_units_.reset();
    };
}

void TalvoPc::hook_chip() {
    chip->set_write_listener([this](const machine::OplRegisterWrite& w) {
        for (const auto& listener : listeners_) listener(w);
    });
}

void TalvoPc::add_write_listener(WriteListener listener) {
    listeners_.push_back(std::move(listener));
}

void TalvoPc::set_turns(KeySource key_waiting, IdleSink idle, TurnObserver observe) {
    runner.set_turn_hook([this, key_waiting = std::move(key_waiting), idle = std::move(idle),
                          observe = std::move(observe)](machine::HostTurn turn, machine::Units t) {
        // The whole key check, its observer too, is a snapshot point.
        in_key_check_ = turn == machine::HostTurn::key_check;
        if (turn == machine::HostTurn::key_check)
            machine().set_console_key_waiting(key_waiting && key_waiting(t));
        else if (turn == machine::HostTurn::idle && idle)
            idle(t);
        if (observe) observe(turn, t);
        in_key_check_ = false;
    });
}

bool TalvoPc::at_snapshot_point() const { return in_key_check_ && player::waiting_for_key(); }

PcSnapshot TalvoPc::save() const {
    PcSnapshot s{player::save_image(), runner.machine().state(), std::nullopt, song_end_units_};
    if (chip) {
        // The card's state without its wiring to this PC.
        s.chip.emplace(*chip);
        s.chip->set_write_listener({});
    }
    return s;
}

bool TalvoPc::load(const PcSnapshot& snapshot) {
    if (!at_snapshot_point() || !player::load_image_into_run(snapshot.image)) return false;
    runner.machine().load_state(snapshot.machine);
    runner.machine().set_console_key_waiting(false);
    if (chip && snapshot.chip) {
        *chip = *snapshot.chip;
        hook_chip();
    }
    song_end_units_ = snapshot.song_end_units;
    return true;
}

void TalvoPc::note_song_end(void* pc) {
    auto* self = static_cast<TalvoPc*>(pc);
    // The sequencer stops the song before the interrupt's first port
    // access, so the clock still reads the interrupt's own time.
    self->song_end_units_ = self->machine().now();
}

int TalvoPc::run() {
    const int code = runner.run();
    player::song_end_listener = nullptr;
    player::song_end_context = nullptr;
    return code;
}

} // namespace host::talvo
