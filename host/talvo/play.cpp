#include "host/talvo/play.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/common/cli.h"
#include "host/common/data_files.h"
#include "host/talvo/audio_pacer.h"
#include "host/talvo/bank_check.h"
#include "host/talvo/controls.h"
#include "host/talvo/input_check.h"
#include "host/common/m3u.h"
#include "host/talvo/pacing.h"
#include "host/talvo/playlist.h"
#include "host/talvo/seek.h"
#include "host/talvo/session.h"
#include "host/talvo/song_title.h"
#include "host/talvo/talvo_pc.h"
#include "host/talvo/status_line.h"
#include "host/talvo/terminal.h"
#include "host/talvo/voice_view.h"

namespace host::talvo {

namespace {

constexpr char USAGE[] =
    "Usage: talvo [options] SONG.IMS BANK.BNK\n"
    "       talvo [options] --bank BANK.BNK SONG.IMS...\n"
    "       talvo [options] LIST.M3U BANK.BNK\n"
    "\n"
    "Plays IMS songs with a BNK instrument bank on the emulated PC's FM card (an\n"
    "OPL3 at 388h) in real time through the sound card; without a sound device it\n"
    "runs silently. The first form is one run of the program, which waits for a\n"
    "key after the song. With --bank each SONG is one run, ended for the program\n"
    "TAIL seconds after the song has stopped. A SONG may be an m3u or m3u8\n"
    "playlist (paths from its own folder, #EXTINF titles shown), which plays as\n"
    "its songs would.\n"
    "\n"
    "Options:\n"
    "  -b, --bank BANK  play each SONG with BANK, one after the other\n"
    "  --tail S         seconds after the song's end before the run ends (default 2)\n"
    "  --loop           play the list over and over\n"
    "  --shuffle        play the list in a random order\n"
    "  --exit-at-end    SONG BANK: end as a playlist's song ends, not only on a key\n"
    "  -q, --quiet      no status line\n"
    "  --force          play a SONG or BANK that is plainly another kind of file (a\n"
    "                   bank as the song, a text as the bank) as the program would\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Keys while a song plays: Left/Right 10 s back or on, Shift+Left/Right and\n"
    "PgDn/PgUp 60 s, Home the start, 0-9 that tenth of the song, Space pause,\n"
    "+/- the volume, m mute, r repeat the song, v the voices. Any other key ends\n"
    "a song, through the program's own shut-down. In a playlist that key then\n"
    "says what comes: p the previous song, q or Esc the end of the list, any other\n"
    "the next. On a terminal, standard error shows the song, its time and total,\n"
    "what the keys have set, the tempo and the voices sounding. In the background,\n"
    "or with standard input no terminal, no key is read and each song ends by\n"
    "itself.\n"
    "Ctrl+C, SIGTERM and SIGHUP end talvo with 128 + the signal's number.\n";

enum OptionId { BANK, TAIL, LOOP, SHUFFLE, EXIT_AT_END, QUIET, FORCE };

constexpr cli::Option OPTIONS[] = {
    {BANK, "-b", "--bank", true, "needs a bank file"},
    {TAIL, "", "--tail", true},
    {LOOP, "", "--loop"},
    {SHUFFLE, "", "--shuffle"},
    {EXIT_AT_END, "", "--exit-at-end"},
    {QUIET, "-q", "--quiet"},
    {FORCE, "", "--force"},
};

// For tests only: the steady clock this many times as fast, no sound device.
constexpr char SPEEDUP_VARIABLE[] = "TALVO_TEST_SPEEDUP";

unsigned test_speedup() {
    const char* text = std::getenv(SPEEDUP_VARIABLE);
    if (text == nullptr) return 0;
    return static_cast<unsigned>(cli::integer(text, 1, 100000).value_or(0));
}

// What lasts for a whole talvo: the terminal, the clock, the streams.
struct Session {
    std::FILE* out;
    std::FILE* err;
    TerminalKeys& keys;
    Pacer& pacer;
    AudioPacer* audio; // null: silent
    bool quiet;
    double tail_seconds;
    bool force;
    // Set by keys, kept from song to song.
    Volume volume{};
    bool repeat_one = false;
    bool voice_view = false;
    // The keys that ended the last song, for a playlist to read.
    std::string ending_keys{};
};



struct Song {
    RunOptions run;
    std::size_t number = 1;
    std::size_t count = 1;
    std::string name;
    // Ends by itself once the song is over and the tail has passed; else only on a key.
    bool ends_by_itself = false;
    // Both files named: the bank's missing instruments are told.
    std::optional<std::pair<std::string, std::string>> song_and_bank;
};

// The key of a run that ends by itself.
KeyRule key_rule(const Session& session) { return {std::nullopt, session.tail_seconds}; }

// When the song stops, from the measure of the song; none past the hour.
// The song's own length, alone or in a list: the clock stays there in the tail.
std::optional<machine::Units> planned_total(std::optional<machine::Units> end) {
    if (!end || *end >= ONE_HOUR_UNITS) return std::nullopt;
    return *end;
}

// Where a seek key goes from machine time now.
machine::Units seek_target(const KeyCommand& command, machine::Units now, machine::Units length) {
    switch (command.control) {
    case Control::seek_by: {
        const auto by = static_cast<machine::Units>(std::abs(command.value)) * machine::PIT_INPUT_HZ;
        return command.value < 0 ? (now > by ? now - by : 0) : now + by;
    }
    case Control::seek_tenth: return length / 10 * static_cast<machine::Units>(command.value);
    default: return 0;
    }
}

// The marks of the status line from what the keys have set.
std::vector<std::string> status_marks(const Session& session, bool paused) {
    std::vector<std::string> marks;
    if (paused) marks.push_back("paused");
    if (session.volume.muted || session.volume.db != 0) marks.push_back(session.volume.text());
    if (session.repeat_one) marks.push_back("repeat");
    const std::uint64_t underruns = session.audio ? session.audio->underruns() : 0;
    if (underruns > 0)
        marks.push_back(std::to_string(underruns) + (underruns == 1 ? " underrun" : " underruns"));
    return marks;
}

// Passes the program's output on and names the missing instruments on err
// once its "Bank Info" line is out.
class ConsoleWatch {
public:
    ConsoleWatch(std::FILE* out, std::FILE* err, std::vector<std::string> missing)
        : out_(out), err_(err), missing_(std::move(missing)) {}

    void write(const char* bytes, std::size_t size) {
        std::fwrite(bytes, 1, size, out_);
        std::fflush(out_);
        if (told_ || missing_.empty()) return;
        seen_.append(bytes, size);
        const std::size_t info = seen_.find("Bank Info");
        if (info == std::string::npos || seen_.find('\n', info) == std::string::npos) return;
        std::string names;
        for (const std::string& name : missing_) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(err_, "talvo: not in the bank: %s\n", names.c_str());
        std::fflush(err_);
        told_ = true;
    }

private:
    std::FILE* out_;
    std::FILE* err_;
    std::vector<std::string> missing_;
    std::string seen_;
    bool told_ = false;
};

// One run of the program; its exit code.
int play_song(Session& session, const Song& song) {
    std::vector<std::string> missing;
    if (song.song_and_bank) {
        // Looked at as the program will open them: an installed sample too.
        const auto found = find_in_installed_samples({song.song_and_bank->first, song.song_and_bank->second});
        const InputReport report = check_inputs(found[0], found[1], session.force);
        for (const std::string& line : report.notes) std::fprintf(session.err, "talvo: %s\n", line.c_str());
        for (const std::string& line : report.refusals) std::fprintf(session.err, "talvo: %s\n", line.c_str());
        if (!report.refusals.empty()) return 1;
        missing = missing_instruments(found[0], found[1]);
    }
    StatusLine status(session.err, !session.quiet);
    const bool controls = session.keys.reads_keys();
    // The silent run that measures the song also takes the snapshots seeks
    // load; with no keys to seek and no status line there is nothing to measure.
    std::optional<SeekIndex> index;
    if (controls || status.shown())
        index = SeekIndex::measure(song.run, key_rule(session));
    const std::optional<machine::Units> total =
        index ? planned_total(index->song_end_units()) : std::nullopt;

    // The key rule is the hooks' own: with repeat one, the song's end moves
    // the run back to its start instead.
    TalvoSession run(song.run, std::nullopt);
    TalvoPc& pc = run.pc();
    ConsoleWatch console(session.out, session.err, std::move(missing));
    RunHooks hooks;
    hooks.console = [&console](const char* bytes, std::size_t size) { console.write(bytes, size); };
    if (session.audio)
        hooks.writes.push_back(
            [&session](const machine::OplRegisterWrite& w) { session.audio->write(w); });

    // Without a sound card the seeks' sound is silence of the same length.
    ChipSound silence(std::nullopt, 0);
    SeekIndex no_snapshots;
    Seeker seeker(pc, session.audio ? session.audio->sound() : silence, index ? *index : no_snapshots);
    if (session.audio) {
        session.audio->set_seeker(&seeker);
        session.audio->set_gain(session.volume.factor());
    }
    // A seek's 0-9 count tenths of the song (its end when it has one).
    const machine::Units length =
        index ? index->song_end_units().value_or(index->end_units()) : 0;

    StatusFacts facts;
    facts.song_number = song.number;
    facts.song_count = song.count;
    facts.name = song.name;
    facts.total_units = total;
    bool paused = false;
    // A move wanted by a key, not by repeat one.
    bool seek_by_key = false;
    // The machine time the status line is drawn for.
    machine::Units shown_units = 0;
    const auto show = [&](machine::Units t, bool at_once) {
        if (!status.shown()) return;
        shown_units = t;
        facts.elapsed_units = seeker.silent_until().value_or(t);
        facts.timer_divisor = pc.machine().pit().divisor();
        facts.voices = pc.chip ? sounding_voices(*pc.chip) : 0;
        facts.marks = status_marks(session, paused);
        status.update(facts, at_once);
    };
    const auto voices_now = [&] {
        const ChipSound* sound = session.audio ? &session.audio->sound() : nullptr;
        return voice_lines(player::save_image(), sound ? sound->stream() : nullptr);
    };
    // With a sound card, the voices as heard: those of the queue's length ago.
    HeardVoices heard;
    const auto set_view = [&] {
        heard.clear();
        if (!session.voice_view) return status.set_view({});
        status.set_view([&](std::size_t columns, std::size_t rows) {
            const std::vector<VoiceLine>* then = nullptr;
            if (session.audio) {
                const machine::Units lead = session.audio->queued_units();
                then = heard.at(shown_units > lead ? shown_units - lead : 0);
            }
            return voice_view_text(then ? *then : voices_now(), columns, rows);
        });
    };
    set_view();
    // The keys typed, taken: true when one of them ends the song.
    const auto take_keys = [&](machine::Units t) {
        if (!controls || !session.keys.key_waiting()) return false;
        bool at_end = false;
        const std::string typed = session.keys.take_keys(at_end);
        if (at_end) return true;
        for (const KeyCommand& command : decode_keys(typed)) {
            switch (command.control) {
            case Control::seek_by:
            case Control::seek_tenth:
                seeker.want(seek_target(command, t, length));
                seek_by_key = true;
                break;
            case Control::seek_start:
                seeker.want(0);
                seek_by_key = true;
                break;
            case Control::pause:
                paused = !paused;
                if (paused) session.pacer.pause();
                else session.pacer.resume();
                break;
            case Control::louder: session.volume.louder(); break;
            case Control::softer: session.volume.softer(); break;
            case Control::mute: session.volume.muted = !session.volume.muted; break;
            case Control::repeat: session.repeat_one = !session.repeat_one; break;
            case Control::voice_view:
                session.voice_view = !session.voice_view;
                set_view();
                break;
            case Control::end: session.ending_keys = command.keys; return true;
            }
        }
        if (session.audio) session.audio->set_gain(session.volume.factor());
        show(t, true);
        return false;
    };
    constexpr auto PAUSED_NAP = std::chrono::milliseconds(20);
    // At most about a third of real time goes to the snapshots' sound, which
    // a 30-minute song has ready in about 15 s.
    using Clock = std::chrono::steady_clock;
    constexpr auto SOUND_WORK = std::chrono::milliseconds(4);
    constexpr auto SOUND_WORK_EVERY = std::chrono::milliseconds(12);
    Clock::time_point next_sound_work{};
    hooks.key = [&](machine::Units t) {
        for (;;) {
            if (StopSignals::requested()) return true;
            if (take_keys(t)) {
                if (paused) session.pacer.resume();
                return true;
            }
            if (seeker.on_key_check()) {
                session.pacer.moved(t, seeker.moved_to());
                if (session.audio && seek_by_key) session.audio->drop_queued();
                heard.clear();
                seek_by_key = false;
                show(seeker.moved_to(), true);
                return false;
            }
            // The machine's clock stands still while paused.
            if (!paused || seeker.silent_until()) break;
            show(t, false);
            std::this_thread::sleep_for(PAUSED_NAP);
        }
        if (t < key_rule(session).key_units(pc.song_end_units())) return false;
        // Repeat one: the song again from its start, in the same run.
        if (session.repeat_one && index && index->count() > 0) {
            seeker.want(0);
            seek_by_key = false;
            return false;
        }
        return song.ends_by_itself;
    };
    hooks.idle = [&](machine::Units t) {
        if (!session.audio && seeker.silent_until()) return;
        // The snapshots' sound, a little at a time, in real time to spare.
        if (index && !index->sound_complete() && Clock::now() >= next_sound_work) {
            index->make_sound_for(SOUND_WORK);
            next_sound_work = Clock::now() + SOUND_WORK_EVERY;
        }
        session.pacer.wait_until(t);
        if (session.audio && session.voice_view) heard.take(t, voices_now());
        show(t, false);
    };

    session.ending_keys.clear();
    session.pacer.start();
    const int code = run.run(hooks);
    status.clear();
    if (session.audio) {
        session.audio->finish(pc.machine().now());
        session.audio->set_seeker(nullptr);
    }
    return code;
}

enum class Next { next, previous, stop };

// What the key that ended a playlist's song asks for.
Next next_after(Session& session) {
    bool at_end = false;
    const std::string typed = session.ending_keys + session.keys.take_keys(at_end);
    session.ending_keys.clear();
    if (at_end) return Next::stop;
    if (typed == "\x1b" || typed == "q" || typed == "Q") return Next::stop;
    if (typed == "p" || typed == "P") return Next::previous;
    return Next::next;
}

int play_list(Session& session, const PlayOptions& options, const std::vector<ListEntry>& songs,
              const std::string& bank) {
    PlaylistOrder order(songs.size(), options.loop, options.shuffle, std::random_device{}());
    int result = 0;
    std::size_t failures_in_a_row = 0;
    while (!order.done()) {
        Song song;
        const std::string& path = songs[order.current()].path;
        song.run.files = {path, bank};
        song.number = order.place() + 1;
        song.count = order.count();
        song.name = songs[order.current()].title.value_or(song_title(path));
        song.ends_by_itself = true;
        song.song_and_bank.emplace(path, bank);
        const int code = play_song(session, song);
        if (StopSignals::requested()) break;
        if (code != 0) {
            // The program's words do not say which song it was.
            std::fprintf(session.err, "talvo: %s was not played\n", path.c_str());
            result = code;
            // A list where nothing plays would go round for ever.
            if (++failures_in_a_row >= songs.size()) break;
        } else {
            failures_in_a_row = 0;
        }
        switch (next_after(session)) {
        case Next::next: order.next(); break;
        case Next::previous: order.previous(); break;
        case Next::stop: order.stop(); break;
        }
    }
    return result;
}

} // namespace

namespace {

// The options of a command line as the parser has read it.
Result<PlayOptions> play_options(const cli::CommandLine& line) {
    PlayOptions options;
    options.arguments = line.positionals;
    for (const cli::Match& option : line.options) {
        switch (option.id) {
        case BANK:
            if (option.value.empty()) return Error{option.name + " needs a bank file"};
            options.bank = option.value;
            break;
        case TAIL: {
            const auto seconds = cli::seconds(option.value);
            if (!seconds)
                return Error{"--tail takes a number of seconds, 0 or more, not '" + option.value +
                             "'"};
            options.tail_seconds = *seconds;
            break;
        }
        case LOOP: options.loop = true; break;
        case SHUFFLE: options.shuffle = true; break;
        case EXIT_AT_END: options.exit_at_end = true; break;
        case QUIET: options.quiet = true; break;
        case FORCE: options.force = true; break;
        }
    }
    if (options.bank && options.arguments.empty()) return Error{"--bank needs at least one SONG"};
    const bool list_and_bank = options.arguments.size() == 2 && is_playlist(options.arguments[0]);
    if (!options.bank && !list_and_bank && (options.loop || options.shuffle))
        return Error{std::string(options.loop ? "--loop" : "--shuffle") +
                     " is for a playlist (--bank BANK SONG...)"};
    if (options.bank && options.exit_at_end)
        return Error{"--exit-at-end is for SONG BANK; a playlist's songs end so anyway"};
    return options;
}

} // namespace

Result<PlayOptions> parse_play_arguments(const std::vector<std::string>& args) {
    const auto line = cli::parse(OPTIONS, args);
    if (!line.ok()) return Error{line.error()};
    return play_options(line.value());
}

int play_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const auto line = cli::parse(OPTIONS, argc, argv);
    if (auto code = cli::answer_early(line, "talvo", USAGE, out, err)) return *code;
    const Result<PlayOptions> parsed = play_options(line.value());
    if (!parsed.ok()) return cli::refuse(err, "talvo", parsed.error());
    const PlayOptions& options = parsed.value();

    StopSignals signals;
    TerminalKeys keys;

    // The sound card keeps the machine's time; without one the steady clock does.
    const unsigned speedup = test_speedup();
    std::unique_ptr<AudioPacer> audio;
    if (speedup == 0) {
        std::string why;
        audio = AudioPacer::open(machine::OplKind::opl3, err, why);
        if (!audio) std::fprintf(err, "talvo: no sound device (%s); playing silently\n", why.c_str());
    }
    SteadyClockPacer steady(speedup == 0 ? 1 : speedup);
    Pacer& pacer = audio ? static_cast<Pacer&>(*audio) : steady;
    Session session{out, err, keys, pacer, audio.get(), options.quiet, options.tail_seconds,
                    options.force};

    int code = 0;
    // SONG BANK with a playlist for SONG plays the list with BANK.
    const bool list_and_bank = !options.bank && options.arguments.size() == 2 &&
                               is_playlist(options.arguments[0]);
    if (options.bank || list_and_bank) {
        const auto songs = expand_playlists(
            list_and_bank ? std::vector<std::string>{options.arguments[0]} : options.arguments);
        if (!songs.ok()) {
            std::fprintf(err, "talvo: %s\n", songs.error().c_str());
            code = 1;
        } else if (songs.value().empty()) {
            std::fprintf(err, "talvo: the playlist names no song\n");
            code = 1;
        } else {
            code = play_list(session, options, songs.value(),
                             list_and_bank ? options.arguments[1] : *options.bank);
        }
    } else {
        Song song;
        song.run.files = options.arguments;
        if (!options.arguments.empty())
            song.name = song_title(options.arguments[0]);
        // With no key to come, waiting for one would be for ever.
        song.ends_by_itself = options.exit_at_end || !keys.reads_keys();
        if (options.arguments.size() == 2)
            song.song_and_bank.emplace(options.arguments[0], options.arguments[1]);
        code = play_song(session, song);
    }
    keys.restore();
    return exit_code_after_stop(code);
}

} // namespace host::talvo
