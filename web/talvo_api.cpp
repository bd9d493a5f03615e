// TALVO's module: the player on its PC, paced by the page's audio clock as
// the native player is by its sound card's. At each stretch of idle time the
// card's sound up to there is rendered, resampled to the audio context's
// rate and queued here for the page to take; the run then waits while the
// page's allowance (what the audio device has played plus the latency) is
// used up, so machine time follows the device's sample clock.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/common/wav_writer.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/render.h"
#include "host/talvo/runner.h"
#include "web/page_run.h"

namespace web {

namespace {

struct TalvoPage {
    std::uint32_t rate_hz = 48000;
    std::unique_ptr<host::talvo::TalvoPc> pc;
    std::optional<host::talvo::ChipSound> sound;
    std::vector<std::int16_t> queue; // interleaved stereo, not yet taken
    std::uint64_t frames_made = 0;
    double allowance_frames = 0;
    bool key = false;
    bool finished = false;
};
TalvoPage page;

bool queue_frames(const std::int16_t* stereo, std::size_t frames) {
    page.queue.insert(page.queue.end(), stereo, stereo + 2 * frames);
    page.frames_made += frames;
    return true;
}

// The machine is about to run idle up to t: the sound up to there is made,
// and the run waits while the page's allowance is used up.
void idle_until(machine::Units t) {
    page.sound->render_settled(t, queue_frames);
    while (!page.key && static_cast<double>(page.frames_made) >= page.allowance_frames)
        suspend(RunState::audio_full);
    if (budget_spent()) suspend(RunState::budget_spent);
}

// talvo-render's key: floor(S x 1193182) for --seconds S, else the song's
// end and two seconds; never past an hour.
machine::Units units_of_seconds(double seconds) {
    if (seconds >= 3600.0) return host::talvo::ONE_HOUR_UNITS;
    return static_cast<machine::Units>(std::floor(seconds * machine::PIT_INPUT_HZ));
}
machine::Units key_units(std::optional<double> seconds, std::optional<machine::Units> song_end) {
    if (seconds) return units_of_seconds(*seconds);
    if (!song_end) return host::talvo::ONE_HOUR_UNITS;
    return std::min(*song_end + units_of_seconds(host::talvo::DEFAULT_TAIL_SECONDS),
                    host::talvo::ONE_HOUR_UNITS);
}

host::talvo::RunOptions run_options() {
    host::talvo::RunOptions options;
    options.files = run_files();
    return options;
}

} // namespace

int run_program() {
    page.pc = std::make_unique<host::talvo::TalvoPc>(run_options());
    auto& pc = *page.pc;
    page.sound.emplace(pc.chip ? std::optional(pc.chip->kind()) : std::nullopt, page.rate_hz);
    page.queue.clear();
    page.frames_made = 0;
    page.allowance_frames = 0;
    page.key = false;
    page.finished = false;
    pc.add_write_listener([](const machine::OplRegisterWrite& w) { page.sound->write(w); });
    pc.runner.set_console(
        [](const char* bytes, std::size_t size, std::uint8_t) { append_console(bytes, size); });
    // The program waits for a key after the song; it comes as talvo-render's
    // does by default, two seconds after the song has stopped.
    pc.set_turns(
        [&pc](machine::Units t) {
            return page.key || t >= key_units(std::nullopt, pc.song_end_units());
        },
        idle_until);
    return pc.run();
}

} // namespace web

extern "C" {

// The rate of the sound of the next run (the audio context's); false when
// the resampler does not offer it.
EMSCRIPTEN_KEEPALIVE int talvo_set_rate(int rate_hz) {
    if (rate_hz <= 0 || !host::Resampler::rate_supported(static_cast<std::uint32_t>(rate_hz)))
        return 0;
    web::page.rate_hz = static_cast<std::uint32_t>(rate_hz);
    return 1;
}

// The program's key (it ends the playback its own way).
EMSCRIPTEN_KEEPALIVE void talvo_press_key() { web::page.key = true; }

// The run may make sound up to this many frames from its start.
EMSCRIPTEN_KEEPALIVE void talvo_allow_frames(double frames) { web::page.allowance_frames = frames; }

// Sound made and not yet taken: frames of interleaved 16-bit stereo at
// talvo_audio_data(); talvo_audio_take() drops them.
EMSCRIPTEN_KEEPALIVE int talvo_audio_frames() {
    return static_cast<int>(web::page.queue.size() / 2);
}
EMSCRIPTEN_KEEPALIVE const std::int16_t* talvo_audio_data() { return web::page.queue.data(); }
EMSCRIPTEN_KEEPALIVE void talvo_audio_take() { web::page.queue.clear(); }

// After the run: the sound up to its end (the program's last writes), once.
EMSCRIPTEN_KEEPALIVE void talvo_finish_audio() {
    if (!web::page.pc || !web::page.sound || web::page.finished || web::run_under_way()) return;
    web::page.finished = true;
    web::page.sound->render_end(web::page.pc->machine().now(), web::queue_frames);
}

// Seconds of machine time at which the song stopped in the last run; -1
// while it has not.
EMSCRIPTEN_KEEPALIVE double talvo_song_end_seconds() {
    if (!web::page.pc || !web::page.pc->song_end_units()) return -1;
    return static_cast<double>(*web::page.pc->song_end_units()) / machine::PIT_INPUT_HZ;
}

// The length of the song of run_files(), from a run without sound and the
// key once the song has ended: seconds, or -1 when the program ended
// otherwise (a message) or a run is under way.
EMSCRIPTEN_KEEPALIVE double talvo_song_seconds() {
    if (web::run_under_way()) return -1;
    host::talvo::TalvoPc pc(web::run_options());
    pc.runner.set_console([](const char*, std::size_t, std::uint8_t) {});
    pc.set_turns([&pc](machine::Units t) {
        return pc.song_end_units().has_value() || t >= host::talvo::ONE_HOUR_UNITS;
    });
    const int code = pc.run();
    if (code != 0 || !pc.song_end_units()) return -1;
    return static_cast<double>(*pc.song_end_units()) / machine::PIT_INPUT_HZ;
}

// talvo-render --wav out_path [--seconds S] [--rate HZ] on run_files():
// seconds < 0 ends the run the default way, rate 0 keeps the chip's own.
// The same PC, key and sound as talvo-render's run (host/talvo/render.cpp,
// which the page cannot link, as its FLAC writer needs libFLAC), so the
// same file. The program's exit code (a run it ends with a message leaves
// no file), 1 when the file cannot be written, -1 while a run is under way
// or for a rate the resampler does not offer. The program's messages go
// to the console output.
EMSCRIPTEN_KEEPALIVE int talvo_render_wav(const char* out_path, double seconds, int rate_hz) {
    if (web::run_under_way()) return -1;
    if (rate_hz < 0 ||
        (rate_hz != 0 && !host::Resampler::rate_supported(static_cast<std::uint32_t>(rate_hz))))
        return -1;
    const auto rate = static_cast<std::uint32_t>(rate_hz);
    const std::optional<double> key_seconds =
        seconds >= 0 ? std::optional(seconds) : std::nullopt;

    host::WavWriter wav;
    const auto say = [](const std::string& line) {
        const std::string text = "talvo-render: " + line + "\n";
        web::append_console(text.data(), text.size());
    };
    if (!wav.open(out_path, rate != 0 ? rate : host::talvo::CHIP_WAV_RATE_HZ, 2)) {
        say("cannot write '" + std::string(out_path) + "': " + wav.error());
        return 1;
    }
    host::talvo::TalvoPc pc(web::run_options());
    host::talvo::ChipSound sound(pc.chip ? std::optional(pc.chip->kind()) : std::nullopt, rate);
    bool failed = false;
    const host::talvo::ChipSound::Sink to_wav = [&wav](const std::int16_t* stereo,
                                                       std::size_t frames) {
        return wav.write(stereo, frames);
    };
    pc.add_write_listener([&sound](const machine::OplRegisterWrite& w) { sound.write(w); });
    pc.runner.set_console(
        [](const char* bytes, std::size_t size, std::uint8_t) { web::append_console(bytes, size); });
    pc.set_turns(
        [&](machine::Units t) { return failed || t >= web::key_units(key_seconds, pc.song_end_units()); },
        [&](machine::Units t) {
            if (!failed) failed = !sound.render_settled(t, to_wav);
        });
    const int code = pc.run();
    if (code != 0) {
        wav.abandon();
        return code;
    }
    if (!failed) failed = !sound.render_end(pc.machine().now(), to_wav) || !wav.finish();
    if (failed) {
        say("cannot write '" + std::string(out_path) + "': " + wav.error());
        return 1;
    }
    return 0;
}

} // extern "C"
