/*
 * Plays a VGM song's register writes through emulated OPL chips and writes the sound as WAV or
 * FLAC. The arguments become a RenderOptions, and render_main() either passes it to the collection
 * or renders one file with a progress bar. render_file() reads the song, refuses lengths that
 * cannot be written, then lets render_song() push blocks of samples through optional resampling
 * and gain into the sound file. Song positions are turned into chip samples by one shared
 * function, so the planned length is the length played. Failures and warnings travel back as text
 * in SongRender for the caller to print.
 */
#include "host/opl/opl_render.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/flac_writer.h"
#include "host/common/gain.h"
#include "host/common/resampler.h"
#include "host/common/signals.h"
#include "host/common/wav_writer.h"
#include "host/opl/collection.h"
#include "machine/opl/opl_synth.h"

namespace host::opl {

namespace {

namespace fs = std::filesystem;

constexpr char USAGE[] =
    "Usage: opl-render [options] IN.vgm|IN.vgz OUT.wav|OUT.flac\n"
    "       opl-render [options] --out-dir DIR FILE.vgm|FILE.vgz|LIST.m3u...\n"
    "\n"
    "Plays a VGM file's YM3526, YM3812, Y8950 (one, or two: the first on the left,\n"
    "the second on the right) or YMF262 through the emulated chip and writes 16-bit\n"
    "stereo WAV or FLAC, by the output's name. Gzip-compressed files are read as\n"
    "they are. The GD3 title is printed. A file cut short plays as far as it goes,\n"
    "with a warning; the Y8950's ADPCM part is left out.\n"
    "\n"
    "Options:\n"
    "  --rate HZ   resample to HZ (8000 to 384000); without it the chip's own\n"
    "              samples are written (49716 Hz at the usual clocks)\n"
    "  --loops N   play a looping song's loop N times (1 to 100, default 2)\n"
    "  --fade S    then fade out over S more seconds of the loop (0 to 600, default 5)\n"
    "  --gain DB   make the sound DB decibels louder (-60 to 60, default 0), after\n"
    "              resampling; samples that clip are counted and reported\n"
    "  --max-seconds S  refuse a render longer than S seconds (default 3600)\n"
    "  -o, --out-dir DIR   render each FILE to DIR/NAME.wav (or .flac), NAME its\n"
    "                      file name without extension; a playlist (.m3u, .m3u8)\n"
    "                      stands for the files it lists\n"
    "  -j, --jobs N        with --out-dir: N songs at a time (default: one per core)\n"
    "  --format wav|flac   with --out-dir: the files' format (default wav)\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "On a terminal, standard error shows how far the render (or the collection)\n"
    "has got. A collection ends with a summary line; its exit status is 1 if any\n"
    "song failed.\n";

constexpr char PROGRAM[] = "opl-render";

// An id joins a row of OPTIONS to its case in render_options(), so a new option needs all three.
enum OptionId { RATE, LOOPS, FADE, GAIN, MAX_SECONDS, OUT_DIR, JOBS, FORMAT };
constexpr cli::Option OPTIONS[] = {
    {RATE, "", "--rate", true},
    {LOOPS, "", "--loops", true},
    {FADE, "", "--fade", true},
    {GAIN, "", "--gain", true},
    {MAX_SECONDS, "", "--max-seconds", true},
    {OUT_DIR, "-o", "--out-dir", true},
    {JOBS, "-j", "--jobs", true},
    {FORMAT, "", "--format", true},
};

constexpr std::size_t BLOCK_FRAMES = 4096;
constexpr int MAX_LOOPS = 100;
constexpr double MAX_FADE_SECONDS = 600;
constexpr unsigned MAX_JOBS = 9999;
// The YM3526 and the Y8950 have no waveform select: the OPL2's enable bit is not there.
constexpr std::uint8_t REG_WAVE_SELECT_ENABLE = 0x01;
constexpr std::uint8_t WAVE_SELECT_ENABLE = 0x20;
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};
constexpr int BAR_WIDTH = 30;

// The suffix must be given in lower case, as only the name is folded. A name that is nothing but
// the suffix, such as ".wav", does not match. The unsigned char matters because tolower() is
// undefined for negative values.
bool ends_with_lower(std::string name, const std::string& suffix) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.size() > suffix.size() && name.ends_with(suffix);
}

// Rounds to the nearest whole sample and clamps, so the cast cannot overflow.
std::int16_t scaled(std::int32_t v, double factor) {
    const double x = std::nearbyint(v * factor);
    return static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
}

std::string clock_text(double seconds) {
    const auto s = static_cast<unsigned long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// Checks the values one by one, then the combination once all options are known, since --out-dir
// may come after --jobs or --format. The ranges in the messages are written out by hand and must
// change together with the limits they quote.
Result<RenderOptions> render_options(const cli::CommandLine& line) {
    RenderOptions options;
    options.help = line.request == cli::Request::help;
    options.version = line.request == cli::Request::version;
    // Help and version need no files, so they return before the operands are counted.
    if (options.help || options.version) return options;
    bool format_given = false;
    for (const cli::Match& option : line.options) {
        const std::string& value = option.value;
        switch (option.id) {
        case RATE: {
            const auto rate = cli::integer(value, Resampler::MIN_RATE_HZ, Resampler::MAX_RATE_HZ);
            if (!rate)
                return Error{"--rate takes a whole number of Hz from 8000 to 384000, not '" +
                             value + "'"};
            options.rate_hz = static_cast<std::uint32_t>(*rate);
            break;
        }
        case LOOPS: {
            const auto loops = cli::integer(value, 1, MAX_LOOPS);
            if (!loops) return Error{"--loops takes a whole number from 1 to 100, not '" + value + "'"};
            options.loops = static_cast<int>(*loops);
            break;
        }
        case FADE: {
            const auto fade = cli::seconds(value);
            if (!fade || *fade > MAX_FADE_SECONDS)
                return Error{"--fade takes seconds from 0 to 600, not '" + value + "'"};
            options.fade_seconds = *fade;
            break;
        }
        case GAIN: {
            const auto db = cli::decibels(value);
            if (!db) return Error{"--gain takes decibels from -60 to 60, not '" + value + "'"};
            options.gain_db = *db;
            break;
        }
        case MAX_SECONDS: {
            const auto limit = cli::seconds(value);
            // A limit of 0 would refuse any song with sound in it.
            if (!limit || *limit == 0)
                return Error{"--max-seconds takes a number of seconds above 0, not '" + value + "'"};
            options.max_seconds = *limit;
            break;
        }
        case OUT_DIR:
            if (value.empty()) return Error{option.name + " needs a folder"};
            options.out_dir = value;
            break;
        case JOBS: {
            const auto jobs = cli::integer(value, 1, MAX_JOBS);
            if (!jobs)
                return Error{option.name + " takes a number of songs at a time, 1 to 9999, not '" +
                             value + "'"};
            options.jobs = static_cast<unsigned>(*jobs);
            break;
        }
        case FORMAT:
            if (value != "wav" && value != "flac")
                return Error{"--format takes wav or flac, not '" + value + "'"};
            options.flac = value == "flac";
            // options.flac is false both for "--format wav" and for no option at all; this flag
            // tells them apart, so that either format is refused without --out-dir.
            format_given = true;
            break;
        }
    }
    options.inputs = line.positionals;
    // With a folder all operands are inputs; without one there must be exactly two, the input and
    // the output.
    if (options.out_dir) {
        if (options.inputs.empty()) return Error{"--out-dir needs at least one VGM file or playlist"};
        return options;
    }
    if (options.jobs) return Error{"--jobs is for --out-dir"};
    if (format_given) return Error{"--format is for --out-dir"};
    if (line.positionals.size() != 2)
        return Error{"give one VGM file to read and one WAV or FLAC file to write"};
    options.inputs = {line.positionals[0]};
    options.out_path = line.positionals[1];
    if (!ends_with_lower(options.out_path, ".wav") && !ends_with_lower(options.out_path, ".flac"))
        return Error{"the output's name must end in .wav or .flac, not '" + options.out_path + "'"};
    options.flac = ends_with_lower(options.out_path, ".flac");
    return options;
}

// One line on a terminal, redrawn a few times a second and wiped at the end.
class Progress {
public:
    // A bar is drawn on a terminal alone, so an error stream sent to a file gets no control codes.
    explicit Progress(std::FILE* err) : err_(err), shown_(::isatty(::fileno(err)) == 1) {}
    void update(double done, double total) {
        if (!shown_ || total <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once; later ones within 100 ms of the last drawing are skipped.
        if (drawn_ && now - last_ < PROGRESS_INTERVAL) return;
        last_ = now;
        // Past the total, filled would exceed BAR_WIDTH, and the negative rest would become a huge
        // string length. Example: 45 s of 180 s fills 7 of 30 cells and shows 25%.
        done = std::min(done, total);
        const auto filled = static_cast<int>(done * BAR_WIDTH / total);
        std::fprintf(err_, "\ropl-render: [%s%s] %3d%%  %s of %s\x1b[K",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '-').c_str(),
                     static_cast<int>(done * 100 / total), clock_text(done).c_str(),
                     clock_text(total).c_str());
        std::fflush(err_);
        drawn_ = true;
    }
    void clear() {
        if (!drawn_) return;
        std::fputs("\r\x1b[K", err_);
        std::fflush(err_);
        drawn_ = false;
    }

private:
    std::FILE* err_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// A WAV or FLAC file.
class SoundFile {
public:
    bool open(bool flac, const std::string& path, std::uint32_t rate_hz, const std::string& title) {
        // Set before opening, so that error() asks the right writer even when the open fails. The
        // other writer stays unopened.
        flac_ = flac;
        return flac ? flac_writer_.open(path, rate_hz, 2, title) : wav_.open(path, rate_hz);
    }
    bool write(const std::int16_t* stereo, std::size_t frames) {
        return flac_ ? flac_writer_.write(stereo, frames) : wav_.write(stereo, frames);
    }
    bool finish() { return flac_ ? flac_writer_.finish() : wav_.finish(); }
    const std::string& error() const { return flac_ ? flac_writer_.error() : wav_.error(); }

private:
    bool flac_ = false;
    WavWriter wav_;
    FlacWriter flac_writer_;
};

} // namespace

// Parses without printing anything: a wrong argument comes back as an Error for the caller to
// handle.
Result<RenderOptions> parse_render_arguments(const std::vector<std::string>& args) {
    const auto parsed = cli::parse(OPTIONS, args);
    if (!parsed.ok()) return Error{parsed.error()};
    return render_options(parsed.value());
}

// The VGM position as a count of chip samples, rounded down. One second in, with a clock of
// 3579545 Hz and a divider of 72, is 49715.9 samples and gives 49715. Positions are converted from
// the song's start, not step by step, so rounding does not add up over a long song. The product of
// 64 and 32 bits can need 96, hence the 128-bit type.
std::uint64_t chip_sample_of(std::uint64_t vgm_position, std::uint32_t clock_hz,
                             std::uint32_t divider) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(vgm_position) * clock_hz;
    return static_cast<std::uint64_t>(scaled / (std::uint64_t{divider} * VGM_SAMPLE_HZ));
}

namespace {

// VGM positions: the file once, the loop again loops - 1 times, then the fade.
struct Span {
    std::uint64_t music_end = 0; // VGM positions
    std::uint64_t end = 0;
};
// A song that ends at 1000 and loops from 400 has a loop of 600; played 3 times its music ends at
// 1000 + 2 * 600 = 2200, and the fade follows. A song without a loop gets neither repeats nor
// fade. loops below 1 counts as 1, which keeps the unsigned product from wrapping.
Span span_of(const VgmSong& song, int loops, double fade_seconds) {
    const bool looped = song.loop_position.has_value();
    const std::uint64_t loop_length = looped ? song.end_position - *song.loop_position : 0;
    Span s;
    s.music_end =
        song.end_position + loop_length * static_cast<std::uint64_t>(std::max(loops, 1) - 1);
    const std::uint64_t fade_length =
        looped ? static_cast<std::uint64_t>(std::llround(fade_seconds * VGM_SAMPLE_HZ)) : 0;
    s.end = s.music_end + fade_length;
    return s;
}

} // namespace

// Uses the same span and conversion as render_song(), so this is exactly the number of frames its
// sink receives.
std::uint64_t planned_chip_samples(const VgmSong& song, int loops, double fade_seconds) {
    return chip_sample_of(span_of(song, loops, fade_seconds).end, song.clock_hz,
                          vgm_clock_divider(song.chip));
}

// Alternates between generating samples up to the next register write and applying that write. The
// sink gets interleaved stereo in blocks of at most BLOCK_FRAMES, in a buffer that the next block
// overwrites.
void render_song(const VgmSong& song, int loops, double fade_seconds,
                 const std::function<void(const std::int16_t*, std::size_t)>& sink) {
    // The three chips other than the YMF262 share the OPL2 model; the YM3526 and Y8950 then need
    // the wave select filter below.
    const machine::OplKind kind =
        song.chip == VgmChip::ymf262 ? machine::OplKind::opl3 : machine::OplKind::opl2;
    std::vector<machine::OplSynth> chips;
    chips.reserve(2);
    for (int i = 0; i < (song.dual ? 2 : 1); ++i) chips.emplace_back(kind);
    const std::uint32_t divider = vgm_clock_divider(song.chip);
    auto sample_of = [&](std::uint64_t position) {
        return chip_sample_of(position, song.clock_hz, divider);
    };
    const bool looped = song.loop_position.has_value();
    const std::uint64_t loop_length = looped ? song.end_position - *song.loop_position : 0;
    const Span span = span_of(song, loops, fade_seconds);
    const std::uint64_t end = span.end;
    const std::uint64_t end_sample = sample_of(end);
    const std::uint64_t fade_sample = sample_of(span.music_end);
    const bool no_wave_select = song.chip == VgmChip::ym3526 || song.chip == VgmChip::y8950;

    std::array<std::vector<std::int16_t>, 2> chip_out;
    for (auto& b : chip_out) b.resize(2 * BLOCK_FRAMES);
    std::vector<std::int16_t> out(2 * BLOCK_FRAMES);
    std::uint64_t made = 0;
    // Brings the output up to the given sample, not beyond the end. When that point is already
    // reached it does nothing, so writes that fall on one sample are applied with no sound between
    // them.
    auto play_until = [&](std::uint64_t sample) {
        sample = std::min(sample, end_sample);
        while (made < sample) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_FRAMES, sample - made));
            for (std::size_t c = 0; c < chips.size(); ++c) chips[c].generate(chip_out[c].data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                std::int32_t l = chip_out[0][2 * i], r = chip_out[0][2 * i + 1];
                // With two chips, the left samples of the first go left and those of the second go
                // right.
                if (chips.size() == 2) r = chip_out[1][2 * i];
                const std::uint64_t at = made + i;
                // Falls in a straight line: for a fade from sample 1000 to 2000 the factor is 1 at
                // 1000, 0.5 at 1500 and 0.001 at 1999. Without a fade both bounds are equal and no
                // sample gets here, so the divisor is never 0.
                if (at >= fade_sample) {
                    const double factor = static_cast<double>(end_sample - at) /
                                          static_cast<double>(end_sample - fade_sample);
                    l = scaled(l, factor);
                    r = scaled(r, factor);
                }
                out[2 * i] = static_cast<std::int16_t>(l);
                out[2 * i + 1] = static_cast<std::int16_t>(r);
            }
            sink(out.data(), n);
            made += n;
        }
    };

    std::uint64_t offset = 0;
    std::size_t first = 0;
    // One pass over the writes per turn of the loop. The first starts at the top, later ones at
    // loop_write with their positions shifted by offset: in a loop from 400 to 1000, the write at
    // 500 comes again at 1100. The chips are not reset between passes. Turns go on through the
    // fade, until one would start at or after the end.
    while (true) {
        for (std::size_t i = first; i < song.writes.size(); ++i) {
            const VgmWrite& w = song.writes[i];
            const std::uint64_t at = w.position + offset;
            // Leaves the pass at the first write past the end, which relies on the writes being in
            // order of position.
            if (at >= end) break;
            play_until(sample_of(at));
            std::uint8_t value = w.value;
            if (no_wave_select && w.bank == 0 && w.reg == REG_WAVE_SELECT_ENABLE)
                value &= static_cast<std::uint8_t>(~WAVE_SELECT_ENABLE);
            chips[w.chip].write(w.bank, w.reg, value);
        }
        if (!looped) break;
        offset += loop_length;
        first = song.loop_write;
        if (*song.loop_position + offset >= end) break;
    }
    // The sound after the last write, such as notes still ringing, has not been generated yet.
    play_until(end_sample);
}

// On failure result.failure holds the reason and written stays false; notes may be filled either
// way. The checks that can refuse a song come before the output is opened, so a refusal creates no
// file.
SongRender render_file(const RenderOptions& o, const std::string& in_path,
                       const std::string& out_path, bool flac,
                       const std::function<void(double, double)>& progress) {
    SongRender result;
    VgmResult vgm = read_vgm_file(in_path);
    if (!vgm.song) {
        result.failure = vgm.error;
        return result;
    }
    const VgmSong& song = *vgm.song;
    for (const std::string& w : song.warnings) result.notes.push_back(in_path + ": " + w);
    // The separator appears only when title and game are both present.
    result.title = song.title + (!song.title.empty() && !song.game.empty() ? " - " : "") + song.game;

    const std::uint32_t divider = vgm_clock_divider(song.chip);
    const double chip_rate = static_cast<double>(song.clock_hz) / divider;
    // File headers take a whole rate, so this one is rounded to the nearest: 3579545 Hz over 72 is
    // 49715.9 and becomes 49716. Durations use the exact chip_rate instead.
    const auto chip_rate_hz = static_cast<std::uint32_t>((song.clock_hz + divider / 2) / divider);
    const std::uint32_t rate_hz = o.rate_hz.value_or(chip_rate_hz);

    // Refused before anything is made: a render too long, or too long for WAV.
    const std::uint64_t planned = planned_chip_samples(song, o.loops, o.fade_seconds);
    const double seconds = static_cast<double>(planned) / chip_rate;
    if (seconds > o.max_seconds) {
        result.failure = in_path + ": the render would last " + clock_text(seconds) +
                         " (the song, its loops and the fade), more than the limit of " +
                         clock_text(o.max_seconds) + "; --max-seconds lifts it";
        return result;
    }
    // The extra frame leaves room for rounding in the resampler. A stereo frame takes 4 bytes, so
    // at 48000 Hz a WAV file is full after about 6 hours and 12 minutes.
    const double out_frames = seconds * rate_hz + 1;
    if (!flac && out_frames * 4 > static_cast<double>(WAV_MAX_DATA_BYTES)) {
        result.failure = in_path + ": " + clock_text(seconds) + " of sound at " +
                         std::to_string(rate_hz) +
                         " Hz is more than a WAV file holds (4 GiB): write FLAC instead";
        return result;
    }

    std::optional<Resampler> resampler;
    if (o.rate_hz) {
        // Given clock and divider, not the rounded rate, so the ratio carries no rounding error.
        resampler.emplace(song.clock_hz, divider, *o.rate_hz);
        if (!resampler->valid()) {
            result.failure = in_path + ": cannot resample from the chip's rate to " +
                             std::to_string(*o.rate_hz) + " Hz";
            return result;
        }
    }
    SoundFile file;
    // The GD3 title (valid UTF-8 as the reader makes it) goes into the FLAC comment.
    if (!file.open(flac, out_path, rate_hz, song.title)) {
        result.failure = "cannot write '" + out_path + "': " + file.error();
        return result;
    }
    Gain gain(o.gain_db);
    bool ok = true;
    std::uint64_t frames = 0;
    // The last stage for both paths, with n in frames. After a failed write ok stays false and
    // further blocks are dropped; render_song() has no way to be stopped, so the song still plays
    // to its end.
    auto put = [&](const std::int16_t* stereo, std::size_t n) {
        if (!ok || n == 0) return;
        // Gain comes after resampling, so clipping is counted on the samples that reach the file.
        ok = file.write(gain.apply(stereo, 2 * n), n);
        frames += n;
    };
    // One buffer for all blocks, emptied before each use so that no block is written twice. It
    // holds interleaved samples, hence the halving for frames.
    std::vector<std::int16_t> resampled;
    std::uint64_t made = 0;
    render_song(song, o.loops, o.fade_seconds, [&](const std::int16_t* stereo, std::size_t n) {
        made += n;
        if (progress) progress(static_cast<double>(made) / chip_rate, seconds);
        if (!resampler) return put(stereo, n);
        resampled.clear();
        resampler->process(stereo, n, resampled);
        put(resampled.data(), resampled.size() / 2);
    });
    // The resampler can still hold the last of the sound when the song ends; it has to be drained
    // before finish() closes the file.
    if (resampler) {
        resampled.clear();
        resampler->flush(resampled);
        put(resampled.data(), resampled.size() / 2);
    }
    if (ok) ok = file.finish();
    if (!ok) {
        result.failure = "cannot write '" + out_path + "': " + file.error();
        return result;
    }
    if (gain.clipped() > 0) result.notes.push_back(in_path + ": " + gain.clip_report());
    result.written = true;
    // Taken from the frames put out at the output rate, not from the plan.
    result.seconds = static_cast<double>(frames) / rate_hz;
    result.rate_hz = rate_hz;
    result.chip = std::string(song.dual ? "two " : "") + vgm_chip_name(song.chip);
    return result;
}

// Results go to out, while notes, refusals and the bar go to err, so redirected output holds no
// diagnostics. Returns the exit status.
int render_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const auto line = cli::parse(OPTIONS, argc, argv);
    if (auto code = cli::answer_early(line, PROGRAM, USAGE, out, err)) return *code;
    const Result<RenderOptions> parsed = render_options(line.value());
    if (!parsed.ok()) return cli::refuse(err, PROGRAM, parsed.error());
    const RenderOptions& o = parsed.value();
    signals::die_cleanly_on_signals();
    if (o.out_dir) return render_collection(o, out, err);
    // Tested before rendering, because finishing the output would replace an input of the same
    // name.
    if (Status apart = check_not_an_input(o.out_path, {o.inputs.begin(), o.inputs.end()}); !apart.ok()) {
        std::fprintf(err, "opl-render: %s\n", apart.error.c_str());
        return 1;
    }

    const std::string& in = o.inputs[0];
    // This form writes one file for one song, so a list is refused here rather than read as a VGM
    // file.
    if (is_playlist(in)) {
        std::fprintf(err, "opl-render: %s: a playlist is for --out-dir\n", in.c_str());
        return 1;
    }
    Progress bar(err);
    const SongRender r = render_file(o, in, o.out_path, o.flac,
                                     [&](double done, double total) { bar.update(done, total); });
    // The bar leaves its line unfinished, so it is wiped before notes or a failure are printed on
    // the same stream.
    bar.clear();
    for (const std::string& note : r.notes) std::fprintf(err, "opl-render: %s\n", note.c_str());
    if (!r.written) {
        std::fprintf(err, "opl-render: %s\n", r.failure.c_str());
        return 1;
    }
    if (!r.title.empty()) std::fprintf(out, "%s\n", r.title.c_str());
    std::fprintf(out, "%s: %.2f s at %u Hz written to %s\n", r.chip.c_str(), r.seconds, r.rate_hz,
                 o.out_path.c_str());
    return 0;
}

} // namespace host::opl
