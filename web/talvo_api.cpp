// TALVO's module: the player on its PC, paced by the page's audio clock as
// the native player is by its sound card's. At each stretch of idle time the
// card's sound up to there is rendered, resampled to the audio context's
// rate and queued here for the page to take; the run then waits while the
// page's allowance (what the audio device has played plus the latency) is
// used up, so machine time follows the device's sample clock. The measure
// of the song takes the snapshots a seek loads (host/talvo/seek.h), so the
// page moves to any time at once and hears there what an unbroken run
// gives.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/resampler.h"
#include "host/talvo/bank_check.h"
#include "host/talvo/seek.h"
#include "host/talvo/session.h"
#include "host/talvo/song_render.h"
#include "host/talvo/song_title.h"
#include "host/talvo/voice_view.h"
#include "player/player_image.h"
#include "web/page_run.h"

namespace web {

namespace {

struct TalvoPage {
    std::uint32_t rate_hz = 48000;
    std::unique_ptr<host::talvo::TalvoSession> session;
    // The snapshots of the song of index_files, from its measure.
    std::optional<host::talvo::SeekIndex> index;
    std::vector<std::string> index_files;
    std::optional<host::talvo::ChipSound> sound;
    std::unique_ptr<host::talvo::Seeker> seeker;
    // Where the seek asked for goes, until it lands; where the last one
    // landed, until the page has asked.
    std::optional<machine::Units> seek_to;
    std::optional<machine::Units> moved_to;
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

// The time a wait for the page gives to the snapshots' sound: the waits come
// about every 11 ms, so about a third of real time, as talvo gives, until a
// 30-minute song has it all (about 15 s); more while a seek waits for it,
// the song playing on meanwhile (the page's thread is never held for long).
constexpr auto SOUND_WORK = std::chrono::milliseconds(4);
constexpr auto SEEK_SOUND_WORK = std::chrono::milliseconds(8);

// A seek asked for whose snapshot has its sound: it lands at the next key check.
bool seek_ready() {
    return page.seeker->pending() && (!page.seek_to || page.index->sound_ready(*page.seek_to));
}

// The machine is about to run idle up to t: the sound up to there is made
// (none while a seek runs on to its time), and the run waits while the
// page's allowance is used up; a seek ready goes on to its key check.
void idle_until(machine::Units t) {
    page.seeker->render_settled(t, queue_frames);
    while (!page.key && !seek_ready() && !page.seeker->silent_until() &&
           static_cast<double>(page.frames_made) >= page.allowance_frames) {
        if (!page.index->sound_complete())
            page.index->make_sound_for(page.seeker->pending() ? SEEK_SOUND_WORK : SOUND_WORK);
        suspend(RunState::audio_full);
    }
    if (budget_spent()) suspend(RunState::budget_spent);
}

// A seek has loaded its snapshot: the sound made before it is dropped, and
// the page's device starts again from the time it moves to.
void landed() {
    page.queue.clear();
    page.frames_made = 0;
    page.allowance_frames = 0;
    page.moved_to = page.seeker->moved_to();
    page.seek_to.reset();
}

host::talvo::RunOptions run_options() {
    host::talvo::RunOptions options;
    options.files = run_files();
    return options;
}

// The run goes on to the key two seconds after the song has stopped, as
// talvo-render's does by default.
constexpr host::talvo::KeyRule KEY_RULE{};

host::talvo::SeekIndex& seek_index() {
    if (!page.index || page.index_files != run_files()) {
        page.index = host::talvo::SeekIndex::measure(run_options(), KEY_RULE);
        page.index_files = run_files();
    }
    return *page.index;
}

} // namespace

int run_program() {
    page.seeker.reset();
    page.session = std::make_unique<host::talvo::TalvoSession>(run_options(), KEY_RULE);
    page.queue.clear();
    page.frames_made = 0;
    page.allowance_frames = 0;
    page.key = false;
    page.moved_to.reset();
    page.seek_to.reset();
    host::talvo::TalvoPc& pc = page.session->pc();
    page.sound.emplace(pc.chip ? std::optional(pc.chip->kind()) : std::nullopt, page.rate_hz);
    page.seeker = std::make_unique<host::talvo::Seeker>(pc, *page.sound, seek_index());
    host::talvo::RunHooks hooks;
    hooks.console = append_console;
    hooks.writes.push_back([](const machine::OplRegisterWrite& w) { page.sound->write(w); });
    hooks.key = [](machine::Units) {
        if (page.key) return true;
        if (seek_ready() && page.seeker->on_key_check()) landed();
        return false;
    };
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
    if (!web::page.sound || web::run_under_way()) return;
    web::page.sound->render_end(web::page.session->end_units(), web::queue_frames);
    web::page.sound.reset();
}

// The run under way moves to this many seconds of machine time (within the
// run), at its next wait for the key once the snapshot it loads has its
// sound (the song plays on until then); false when no run is under way.
EMSCRIPTEN_KEEPALIVE int talvo_seek(double seconds) {
    if (!web::run_under_way() || !web::page.seeker) return 0;
    const machine::Units t = host::talvo::units_of_seconds(std::max(seconds, 0.0));
    web::page.seeker->want(t);
    web::page.seek_to = t;
    return 1;
}

// Whether a seek asked for has yet to land.
EMSCRIPTEN_KEEPALIVE int talvo_seek_pending() {
    return web::page.seeker && web::page.seeker->pending();
}

// Where the last seek landed, in seconds of machine time, once: the sound
// queued from then on starts there (the frames counted from 0 again, the
// allowance 0 until the page gives one). -1 when none has landed since.
EMSCRIPTEN_KEEPALIVE double talvo_moved_seconds() {
    if (!web::page.moved_to) return -1;
    const double seconds = static_cast<double>(*web::page.moved_to) / machine::PIT_INPUT_HZ;
    web::page.moved_to.reset();
    return seconds;
}

// The song's own title from the IMS header of the file at path, in UTF-8;
// empty when it holds none (the page shows the file's name then).
EMSCRIPTEN_KEEPALIVE const char* talvo_song_title(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    web::page.answer = host::talvo::ims_title(bytes);
    return web::page.answer.c_str();
}

// talvo's voice view of the run under way, for columns x rows: one line a
// voice, empty when no run is under way.
EMSCRIPTEN_KEEPALIVE const char* talvo_voices(int columns, int rows) {
    web::page.answer.clear();
    if (!web::run_under_way() || !web::page.sound || columns <= 0 || rows <= 0)
        return web::page.answer.c_str();
    const auto lines = host::talvo::voice_view_text(
        host::talvo::voice_lines(player::save_image(), web::page.sound->stream()),
        static_cast<std::size_t>(columns), static_cast<std::size_t>(rows));
    for (const std::string& line : lines) web::page.answer += line + "\n";
    return web::page.answer.c_str();
}

// Seconds of machine time at which the song stopped in the last run; -1
// while it has not.
EMSCRIPTEN_KEEPALIVE double talvo_song_end_seconds() {
    if (!web::page.session || !web::page.session->pc().song_end_units()) return -1;
    return static_cast<double>(*web::page.session->pc().song_end_units()) / machine::PIT_INPUT_HZ;
}

// The length of the song of run_files(), from its measure, which also
// takes the snapshots the run's seeks load: seconds, or -1 when the song
// never stopped (the program ended with a message) or a run is under way.
EMSCRIPTEN_KEEPALIVE double talvo_song_seconds() {
    if (web::run_under_way()) return -1;
    const auto end = web::seek_index().song_end_units();
    if (!end) return -1;
    return static_cast<double>(*end) / machine::PIT_INPUT_HZ;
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
