/*
 * Turns a parsed VGM song into stereo samples and writes them as WAV or FLAC. render_main() checks
 * the command line, reads the song, opens the writer chosen by the output's name and gives
 * render_song() a sink. That function runs the emulated chips up to the sample of each register
 * write, applies the write, and hands out blocks of at most 4096 frames; the sink passes them to
 * the writer, through the resampler when a rate was asked for. Chip samples are worked out from
 * absolute VGM positions, so rounding errors do not add up.
 */
#include "host/opl/opl_render.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/common/resampler.h"
#include "host/common/wav_writer.h"
#include "host/opl/flac_writer.h"
#include "machine/opl/opl_synth.h"

namespace host::opl {

namespace {

constexpr char USAGE[] =
    "Usage: opl-render [options] IN.vgm|IN.vgz OUT.wav|OUT.flac\n"
    "\n"
    "Plays a VGM file's YM3526, YM3812 (one, or two: the first on the left, the\n"
    "second on the right) or YMF262 through the emulated chip and writes 16-bit\n"
    "stereo WAV or FLAC, by the output's name. Gzip-compressed files are read as\n"
    "they are. The GD3 title is printed.\n"
    "\n"
    "Options:\n"
    "  --rate HZ   resample to HZ (8000 to 384000); without it the chip's own\n"
    "              samples are written (49716 Hz at the usual clocks)\n"
    "  --loops N   play a looping song's loop N times (1 to 100, default 2)\n"
    "  --fade S    then fade out over S more seconds of the loop (0 to 600, default 5)\n"
    "  --gain DB   amplify by DB decibels (-60 to 60, default 0), clipped at 16 bits\n"
    "  --help      show this help\n";

constexpr std::size_t BLOCK_FRAMES = 4096;
constexpr int MAX_LOOPS = 100;
constexpr double MAX_FADE_SECONDS = 600;
constexpr double MAX_GAIN_DB = 60;
// The YM3526 has no waveform select: the OPL2's enable bit is not there.
constexpr std::uint8_t REG_WAVE_SELECT_ENABLE = 0x01;
constexpr std::uint8_t WAVE_SELECT_ENABLE = 0x20;

// Accepts text only when strtod() uses all of it: "5s" leaves end at the "s" and is refused. Empty
// text needs its own test because it would leave nothing over. Overflow, inf and nan are refused
// too, so callers can compare ranges without thinking of nan.
std::optional<double> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// name is a lowered copy, so OUT.WAV matches ".wav". The strict size test refuses a name that is
// nothing but the suffix.
bool ends_with_lower(std::string name, const std::string& suffix) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.size() > suffix.size() && name.ends_with(suffix);
}

// Clamps while the value is still a double, since converting one that is out of range to an
// integer is undefined: 20000 at a factor of 2 is 40000 and comes out as 32767.
std::int16_t scaled(std::int32_t v, double factor) {
    const double x = std::nearbyint(v * factor);
    return static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
}

} // namespace

// A failure returns at once with no options and a message, so the first bad argument is the one
// reported. When an option is given twice, the later value stands.
RenderArguments parse_render_arguments(const std::vector<std::string>& args) {
    RenderOptions options;
    std::vector<std::string> files;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as a file name, and so does everything after "--", which allows names
        // that begin with a dash.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only the --name=value form is split here. Otherwise the value is the next argument,
        // whatever it starts with, so "--gain -6" works.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--help" || name == "-h") {
            if (value) return {std::nullopt, "option '--help' takes no value"};
            options.help = true;
            continue;
        }
        if (name != "--rate" && name != "--loops" && name != "--fade" && name != "--gain")
            return {std::nullopt, "unknown option '" + arg + "'"};
        if (!value) {
            if (i + 1 >= args.size()) return {std::nullopt, "option '" + name + "' needs a value"};
            value = args[++i];
        }
        const std::optional<double> number = parse_number(*value);
        if (name == "--rate") {
            // The whole-number test comes first, so 44100.5 is refused and not cut to 44100. The
            // clamp is needed because a negative or huge double has no defined conversion to 32
            // bits; 1e9 still fits.
            if (!number || *number != std::floor(*number) ||
                !Resampler::rate_supported(static_cast<std::uint32_t>(std::clamp(*number, 0.0, 1e9))))
                return {std::nullopt, "--rate takes a whole number of Hz from 8000 to 384000, "
                                      "not '" + *value + "'"};
            options.rate_hz = static_cast<std::uint32_t>(*number);
        } else if (name == "--loops") {
            if (!number || *number != std::floor(*number) || *number < 1 || *number > MAX_LOOPS)
                return {std::nullopt, "--loops takes a whole number from 1 to 100, not '" +
                                          *value + "'"};
            options.loops = static_cast<int>(*number);
        } else if (name == "--fade") {
            if (!number || *number < 0 || *number > MAX_FADE_SECONDS)
                return {std::nullopt, "--fade takes seconds from 0 to 600, not '" + *value + "'"};
            options.fade_seconds = *number;
        } else {
            if (!number || std::fabs(*number) > MAX_GAIN_DB)
                return {std::nullopt, "--gain takes decibels from -60 to 60, not '" + *value + "'"};
            options.gain_db = *number;
        }
    }
    // Answered before the files are counted, so --help needs no file names. A bad option is still
    // reported first.
    if (options.help) return {options, {}};
    if (files.size() != 2)
        return {std::nullopt, "give one VGM file to read and one WAV or FLAC file to write"};
    options.in_path = files[0];
    options.out_path = files[1];
    if (!ends_with_lower(options.out_path, ".wav") && !ends_with_lower(options.out_path, ".flac"))
        return {std::nullopt, "the output's name must end in .wav or .flac, not '" +
                                  options.out_path + "'"};
    return {options, {}};
}

std::uint64_t chip_sample_of(std::uint64_t vgm_position, std::uint32_t clock_hz,
                             std::uint32_t divider) {
    // The product is formed in 128 bits because position times clock can pass 64. With a 3579545
    // Hz clock and a divider of 72, position 735 gives 2630965575 / 3175200, which is 828 once the
    // fraction is dropped.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(vgm_position) * clock_hz;
    return static_cast<std::uint64_t>(scaled / (std::uint64_t{divider} * VGM_SAMPLE_HZ));
}

// Relies on what parse_vgm() ensures: writes in order of position, chip index 1 only in a dual
// song, and a loop that has some length. With an empty loop, offset would not advance and the loop
// over passes would not end.
void render_song(const VgmSong& song, int loops, double fade_seconds, double gain_db,
                 const std::function<void(const std::int16_t*, std::size_t)>& sink) {
    const machine::OplKind kind =
        song.chip == VgmChip::ymf262 ? machine::OplKind::opl3 : machine::OplKind::opl2;
    std::vector<machine::OplSynth> chips;
    chips.reserve(2);
    for (int i = 0; i < (song.dual ? 2 : 1); ++i) chips.emplace_back(kind);
    const std::uint32_t divider = vgm_clock_divider(song.chip);
    auto sample_of = [&](std::uint64_t position) {
        return chip_sample_of(position, song.clock_hz, divider);
    };

    // VGM positions: the file once, the loop again loops - 1 times, then the fade.
    const bool looped = song.loop_position.has_value();
    const std::uint64_t loop_length = looped ? song.end_position - *song.loop_position : 0;
    // For a loop from 40000 to 100000 played twice, loop_length is 60000 and music_end is 160000.
    // A 5 second fade adds 220500, so end is 380500. A count below 1 is treated as 1.
    const std::uint64_t music_end =
        song.end_position + loop_length * static_cast<std::uint64_t>(std::max(loops, 1) - 1);
    const std::uint64_t fade_length =
        looped ? static_cast<std::uint64_t>(std::llround(fade_seconds * VGM_SAMPLE_HZ)) : 0;
    const std::uint64_t end = music_end + fade_length;
    // Without a fade this equals fade_sample, and as no sample at or past end_sample is made, the
    // fade branch is then not entered.
    const std::uint64_t end_sample = sample_of(end);
    const std::uint64_t fade_sample = sample_of(music_end);
    // Decibels of amplitude: 6 dB gives a factor of about 1.995, and 0 dB gives exactly 1.
    const double gain = std::pow(10.0, gain_db / 20.0);

    std::array<std::vector<std::int16_t>, 2> chip_out;
    for (auto& b : chip_out) b.resize(2 * BLOCK_FRAMES);
    std::vector<std::int16_t> out(2 * BLOCK_FRAMES);
    std::uint64_t made = 0;
    // Generates sound from made up to the given sample, and nothing when that point is already
    // reached. Writes that fall on the same chip sample are therefore applied together, with no
    // sound between them.
    auto play_until = [&](std::uint64_t sample) {
        sample = std::min(sample, end_sample);
        while (made < sample) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_FRAMES, sample - made));
            for (std::size_t c = 0; c < chips.size(); ++c) chips[c].generate(chip_out[c].data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                std::int32_t l = chip_out[0][2 * i], r = chip_out[0][2 * i + 1];
                // With two chips, the right channel comes from the second chip's left output, and
                // the first chip's right output is not used.
                if (chips.size() == 2) r = chip_out[1][2 * i];
                const std::uint64_t at = made + i;
                double factor = gain;
                // The fade is a straight line in amplitude: full gain at fade_sample, one step
                // above zero on the last sample. Since at is below end_sample here, the divisor is
                // at least 1.
                if (at >= fade_sample)
                    factor *= static_cast<double>(end_sample - at) /
                              static_cast<double>(end_sample - fade_sample);
                if (factor != 1.0) {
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

    // offset moves the recorded positions along for each further pass through the loop. The first
    // pass plays the writes from the start of the song; later ones begin at loop_write.
    std::uint64_t offset = 0;
    std::size_t first = 0;
    while (true) {
        for (std::size_t i = first; i < song.writes.size(); ++i) {
            const VgmWrite& w = song.writes[i];
            const std::uint64_t at = w.position + offset;
            // This leaves only the inner loop. In a looped song the test after offset grows then
            // ends the outer one as well, because no write lies past end_position, which is where
            // the next pass would begin.
            if (at >= end) break;
            play_until(sample_of(at));
            std::uint8_t value = w.value;
            // A YM3526 song runs on the opl2 kind, so bit 0x20 is taken out of writes to register
            // 0x01: 0x20 becomes 0x00 and 0x21 becomes 0x01. Other registers pass unchanged.
            if (song.chip == VgmChip::ym3526 && w.bank == 0 && w.reg == REG_WAVE_SELECT_ENABLE)
                value &= static_cast<std::uint8_t>(~WAVE_SELECT_ENABLE);
            chips[w.chip].write(w.bank, w.reg, value);
        }
        if (!looped) break;
        offset += loop_length;
        first = song.loop_write;
        // Passes go on through the fade, so more of them can run than loops says. With the figures
        // above they start at 100000, 160000 and so on up to 340000; 400000 is past the end and
        // stops it.
        if (*song.loop_position + offset >= end) break;
    }
    // Plays what follows the last write, such as a held note or a closing wait.
    play_until(end_sample);
}

int render_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::vector<std::string> args(argv + 1, argv + argc);
    RenderArguments parsed = parse_render_arguments(args);
    if (!parsed.options) {
        std::fprintf(err, "opl-render: %s\n(opl-render --help lists the options)\n",
                     parsed.error.c_str());
        return 2;
    }
    const RenderOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(USAGE, out);
        return 0;
    }
    VgmResult vgm = read_vgm_file(o.in_path);
    if (!vgm.song) {
        std::fprintf(err, "opl-render: %s\n", vgm.error.c_str());
        return 1;
    }
    const VgmSong& song = *vgm.song;
    if (!song.title.empty() || !song.game.empty())
        std::fprintf(out, "%s%s%s\n", song.title.c_str(),
                     !song.title.empty() && !song.game.empty() ? " - " : "", song.game.c_str());

    const std::uint32_t divider = vgm_clock_divider(song.chip);
    // Half the divider is added so that the division rounds to the nearest: (3579545 + 36) / 72 is
    // 49716, where plain division gives 49715. The file carries this rate when nothing is
    // resampled.
    const auto chip_rate_hz =
        static_cast<std::uint32_t>((song.clock_hz + divider / 2) / divider);
    const std::uint32_t rate_hz = o.rate_hz.value_or(chip_rate_hz);
    std::optional<Resampler> resampler;
    if (o.rate_hz) {
        // The resampler gets the clock and divider themselves, so the rounding of chip_rate_hz
        // does not enter into the conversion.
        resampler.emplace(song.clock_hz, divider, *o.rate_hz);
        if (!resampler->valid()) {
            std::fprintf(err, "opl-render: cannot resample from the chip's rate to %u Hz\n",
                         *o.rate_hz);
            return 1;
        }
    }

    const bool flac = ends_with_lower(o.out_path, ".flac");
    WavWriter wav;
    FlacWriter flac_writer;
    // Opened before rendering, so a path that cannot be written is reported without playing the
    // song first. The other writer stays closed.
    const bool opened = flac ? flac_writer.open(o.out_path, rate_hz) : wav.open(o.out_path, rate_hz);
    if (!opened) {
        std::fprintf(err, "opl-render: %s\n", (flac ? flac_writer.error() : wav.error()).c_str());
        return 1;
    }
    bool ok = true;
    std::uint64_t frames = 0;
    // After a failed write ok stays false and later blocks are dropped, since render_song() offers
    // no way to stop it. The writer keeps its message for the report below.
    auto put = [&](const std::int16_t* stereo, std::size_t n) {
        if (!ok || n == 0) return;
        ok = flac ? flac_writer.write(stereo, n) : wav.write(stereo, n);
        frames += n;
    };
    std::vector<std::int16_t> resampled;
    render_song(song, o.loops, o.fade_seconds, o.gain_db,
                [&](const std::int16_t* stereo, std::size_t n) {
                    if (!resampler) return put(stereo, n);
                    // Cleared for each block, so that the samples of the last one are not written
                    // again. It holds left, right pairs, hence half its size as the frame count.
                    resampled.clear();
                    resampler->process(stereo, n, resampled);
                    put(resampled.data(), resampled.size() / 2);
                });
    if (resampler) {
        // Comes after the last block and before finish(), so that whatever flush() adds still goes
        // into the file.
        resampled.clear();
        resampler->flush(resampled);
        put(resampled.data(), resampled.size() / 2);
    }
    // Skipped after a failed write, when the writer has already dropped its file.
    if (ok) ok = flac ? flac_writer.finish() : wav.finish();
    if (!ok) {
        std::fprintf(err, "opl-render: %s\n", (flac ? flac_writer.error() : wav.error()).c_str());
        return 1;
    }
    // The length is counted in frames after resampling, so it is divided by the output rate and
    // not the chip's.
    std::fprintf(out, "%s%s: %.2f s at %u Hz written to %s\n", song.dual ? "two " : "",
                 vgm_chip_name(song.chip), static_cast<double>(frames) / rate_hz, rate_hz,
                 o.out_path.c_str());
    return 0;
}

} // namespace host::opl
