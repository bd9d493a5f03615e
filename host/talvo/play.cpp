#include "host/talvo/play.h"

#include <memory>
#include <string>
#include <vector>

#include "host/common/cli.h"
#include "host/talvo/audio_pacer.h"
#include "host/talvo/pacing.h"
#include "host/talvo/runner.h"
#include "host/talvo/terminal.h"

namespace host::talvo {

namespace {

constexpr char USAGE[] =
    "Usage: talvo SONG.IMS BANK.BNK\n"
    "\n"
    "Plays an IMS song with a BNK instrument bank on the emulated PC's FM card\n"
    "(an OPL3 at 388h) in real time through the sound card. Any key ends it (the\n"
    "key is left for the shell), and so do Ctrl+C and the end of input. Without\n"
    "a sound device it runs silently. The exit code is the program's.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

} // namespace

int play_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const auto parsed = cli::parse({}, argc, argv);
    if (auto code = cli::answer_early(parsed, "talvo", USAGE, out, err)) return *code;
    RunOptions options;
    options.files = parsed.value().positionals;

    TalvoPc pc(options);
    pc.runner.set_console([out](const char* bytes, std::size_t size, std::uint8_t) {
        std::fwrite(bytes, 1, size, out);
        std::fflush(out);
    });
    StopSignals signals;
    TerminalKeys keys;

    // The sound card keeps the machine's time; without one the steady clock does.
    std::unique_ptr<AudioPacer> audio;
    std::string why = "no FM card";
    if (pc.chip) audio = AudioPacer::open(pc.chip->kind(), err, why);
    SteadyClockPacer steady;
    Pacer* pacer = &steady;
    if (audio) {
        pc.add_write_listener([&audio](const machine::OplRegisterWrite& w) { audio->write(w); });
        pacer = audio.get();
    } else {
        std::fprintf(err, "talvo: no sound device (%s); playing silently\n", why.c_str());
    }
    pc.set_turns([&keys](machine::Units) { return StopSignals::requested() || keys.key_waiting(); },
                 [pacer](machine::Units t) { pacer->wait_until(t); });

    pacer->start();
    const int code = pc.run();
    keys.restore();
    if (audio) audio->finish(pc.machine().now());
    return code;
}

} // namespace host::talvo
