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
#include <string>
#include <vector>

#include "host/common/resampler.h"
#include "host/talvo/bank_check.h"
#include "host/talvo/session.h"
#include "host/talvo/song_render.h"
#include "web/page_run.h"

namespace web {

namespace {

struct TalvoPage {
    std::uint32_t rate_hz = 48000;
    std::unique_ptr<host::talvo::TalvoSession> session;
    std::vector<std::int16_t> queue; // interleaved stereo, not yet taken
    std::uint64_t frames_made = 0;
    double allowance_frames = 0;
    bool key = false;
    std::string answer; // the last string handed to the page
};
TalvoPage page;

bool queue_frames(const std::int16_t* stereo, std::size_t frames) {
    page.queue.insert(page.queue.end(), stereo, stereo + 2 * frames);
    page.frames_made += frames;
    return true;
}

// The machine is about to run idle up to t and the sound up to there is
// made: the run waits while the page's allowance is used up.
void idle_until(machine::Units) {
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
    // The program waits for a key after the song; it comes as talvo-render's
    // does by default, two seconds after the song has stopped.
    page.session = std::make_unique<host::talvo::TalvoSession>(run_options(), host::talvo::KeyRule{});
    page.queue.clear();
    page.frames_made = 0;
    page.allowance_frames = 0;
    page.key = false;
    page.session->feed_sound(page.rate_hz, queue_frames);
    host::talvo::RunHooks hooks;
    hooks.console = append_console;
    hooks.key = [](machine::Units) { return page.key; };
    hooks.idle = idle_until;
    return page.session->run(hooks);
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
    if (!web::page.session || web::run_under_way()) return;
    web::page.session->finish_sound();
}

// Seconds of machine time at which the song stopped in the last run; -1
// while it has not.
EMSCRIPTEN_KEEPALIVE double talvo_song_end_seconds() {
    if (!web::page.session || !web::page.session->pc().song_end_units()) return -1;
    return static_cast<double>(*web::page.session->pc().song_end_units()) / machine::PIT_INPUT_HZ;
}

// The length of the song of run_files(), from its measure (the key once the
// song has ended): seconds, or -1 when the program ended otherwise (a
// message) or a run is under way.
EMSCRIPTEN_KEEPALIVE double talvo_song_seconds() {
    if (web::run_under_way()) return -1;
    const host::talvo::SongMeasure measure =
        host::talvo::measure_song(web::run_options(), host::talvo::KeyRule{std::nullopt, 0.0});
    if (measure.exit_code != 0 || !measure.song_end_units) return -1;
    return static_cast<double>(*measure.song_end_units) / machine::PIT_INPUT_HZ;
}

// The instruments of the song at song_path that the bank at bank_path
// lacks, as talvo names them: one a line in the song's order, each once;
// empty when there are none (or a file cannot be read, or the song is
// damaged, which the program says itself).
EMSCRIPTEN_KEEPALIVE const char* talvo_missing_instruments(const char* song_path,
                                                           const char* bank_path) {
    web::page.answer.clear();
    for (const std::string& name : host::talvo::missing_instruments(song_path, bank_path))
        web::page.answer += name + "\n";
    return web::page.answer.c_str();
}

// talvo-render --wav out_path [--seconds S] [--rate HZ] on run_files():
// seconds < 0 ends the run the default way, rate 0 keeps the chip's own.
// talvo-render's own run, so the same file. The program's exit code (a run
// it ends with a message leaves no file), 1 when the file cannot be
// written, -1 while a run is under way or for a rate the resampler does not
// offer. The program's messages and talvo-render's go to the console output.
EMSCRIPTEN_KEEPALIVE int talvo_render_wav(const char* out_path, double seconds, int rate_hz) {
    if (web::run_under_way()) return -1;
    if (rate_hz < 0 ||
        (rate_hz != 0 && !host::Resampler::rate_supported(static_cast<std::uint32_t>(rate_hz))))
        return -1;
    host::talvo::RenderOptions options;
    options.run = web::run_options();
    options.wav_path = out_path;
    if (seconds >= 0) options.seconds = seconds;
    if (rate_hz != 0) options.wav_rate_hz = static_cast<std::uint32_t>(rate_hz);
    host::talvo::RenderHooks hooks;
    hooks.console = web::append_console;
    hooks.message = [](const std::string& line) {
        const std::string text = "talvo-render: " + line + "\n";
        web::append_console(text.data(), text.size());
    };
    return host::talvo::render_song(options, hooks).exit_code;
}

} // extern "C"
