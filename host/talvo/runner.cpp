/*
 * Sets up a simulated PC around the player and runs the player's main routine in it. The
 * constructor wires the card, DOS and the machine's hooks; the hooks look up the front end's
 * callbacks at each event, so those can be plugged in after construction. A run makes this machine
 * the platform's current one, resets the program's variables, calls the player and detaches again.
 * The song's end comes back through a static function that gets the object as a plain pointer.
 */
#include "host/talvo/runner.h"

#include "host/common/data_files.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace host::talvo {

std::vector<std::string> dos_arguments(const std::vector<std::string>& files) {
    std::vector<std::string> args{PROGRAM_DOS_PATH};
    for (const auto& file : files) args.push_back(machine::Dos::dos_path_for_host(file));
    return args;
}

TalvoPc::TalvoPc(const RunOptions& options)
    : arguments_(dos_arguments(find_in_installed_samples(options.files))) {
    // With ChipChoice::none chip_ stays null and no write listener is ever called.
    if (options.chip != ChipChoice::none) {
        chip_ = std::make_unique<machine::OplChip>(
            options.chip == ChipChoice::opl2 ? machine::OplKind::opl2 : machine::OplKind::opl3);
        chip_->attach(machine, options.port);
        // Listeners hear every write; a log of an hour's writes is not needed.
        chip_->set_write_log_enabled(false);
        chip_->set_write_listener([this](const machine::OplRegisterWrite& w) {
            for (const auto& listener : listeners_) listener(w);
        });
    }
    auto& dos = machine.dos();
    dos.mount("Z:\\", {"/"});
    dos.set_current_directory(PROGRAM_DOS_DIR);
    dos.program_path = PROGRAM_DOS_PATH;

    auto& hooks = machine.hooks();
    hooks.console_key_waiting = [this](machine::Units t) {
        return key_waiting_ && key_waiting_(t);
    };
    hooks.idle_until = [this](machine::Units t) {
        if (pacer_) pacer_->wait_until(t);
    };
    hooks.console_out = [this](const char* bytes, std::size_t size, std::uint8_t) {
        if (console_) console_(bytes, size);
    };
}

TalvoPc::~TalvoPc() { platform::attach(nullptr); }

void TalvoPc::add_write_listener(WriteListener listener) {
    listeners_.push_back(std::move(listener));
}

void TalvoPc::set_key_source(KeySource key_waiting) { key_waiting_ = std::move(key_waiting); }

void TalvoPc::set_console(ConsoleSink sink) { console_ = std::move(sink); }

void TalvoPc::note_song_end(void* pc) {
    auto* self = static_cast<TalvoPc*>(pc);
    // The sequencer stops the song before the interrupt's first port
    // access, so the clock still reads the interrupt's own time.
    self->song_end_units_ = self->machine.now();
}

int TalvoPc::run() {
    platform::attach(&machine);
    // A fresh program image: every module's variables as the loader leaves them.
    player::reset_program_image();
    player::song_end_listener = &TalvoPc::note_song_end;
    player::song_end_context = this;
    // Cleared so that a run whose song does not end cannot report the time of an earlier one.
    song_end_units_.reset();

    // The player takes char**, so it gets copies and arguments_ stays intact for another run. The
    // pointers are taken once args is complete, as a growing vector could move its strings. With
    // two files argc is 3 and argv holds four entries, the last null.
    std::vector<std::string> args = arguments_;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (pacer_) pacer_->start();
    const int code = player::talvo_main(static_cast<int>(args.size()), argv.data());

    player::song_end_listener = nullptr;
    player::song_end_context = nullptr;
    platform::attach(nullptr);
    return code;
}

} // namespace host::talvo
