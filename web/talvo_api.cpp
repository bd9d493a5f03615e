// TALVO's module: the player on its PC, paced by the page's audio clock as
// the native player is by its sound card's. At each stretch of idle time the
// card's sound up to there is rendered, resampled to the audio context's
// rate and queued here for the page to take; the run then waits while the
// page's allowance (what the audio device has played plus the latency) is
// used up, so machine time follows the device's sample clock.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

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
    const machine::Units tail = host::talvo::units_of_seconds(host::talvo::DEFAULT_TAIL_SECONDS);
    pc.set_turns(
        [&pc, tail](machine::Units t) {
            return page.key || (pc.song_end_units() && t >= *pc.song_end_units() + tail);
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
// The program's exit code, 1 when the file cannot be written, -1 while a
// run is under way or for a rate the resampler does not offer. The
// program's messages go to the console output.
EMSCRIPTEN_KEEPALIVE int talvo_render_wav(const char* out_path, double seconds, int rate_hz) {
    if (web::run_under_way()) return -1;
    host::talvo::RenderOptions options;
    options.run = web::run_options();
    options.wav_path = out_path;
    if (seconds >= 0) options.seconds = seconds;
    if (rate_hz != 0) {
        if (rate_hz < 0 || !host::Resampler::rate_supported(static_cast<std::uint32_t>(rate_hz)))
            return -1;
        options.wav_rate_hz = static_cast<std::uint32_t>(rate_hz);
    }
    std::FILE* messages = std::tmpfile();
    if (!messages) return -1;
    const int code = host::talvo::render_run(options, messages, messages).exit_code;
    std::rewind(messages);
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, messages)) > 0)
        web::append_console(buffer, n);
    std::fclose(messages);
    return code;
}

} // extern "C"
