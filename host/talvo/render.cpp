#include "host/talvo/render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "host/common/atomic_file.h"
#include "host/common/flac_writer.h"
#include "host/common/cli.h"
#include "host/common/resampler.h"
#include "host/common/utf8.h"
#include "host/common/wav_writer.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/collection.h"
#include "host/talvo/vgm_writer.h"

namespace host::talvo {

namespace {

namespace fs = std::filesystem;

constexpr char USAGE[] =
    "Usage: talvo-render [options] SONG.IMS BANK.BNK\n"
    "       talvo-render [options] --bank BANK.BNK --out-dir DIR SONG.IMS...\n"
    "\n"
    "Runs TALVO on the emulated PC as fast as the machine goes and ends it with a\n"
    "key press; the card's sound can be saved as WAV or FLAC, its register writes\n"
    "as VGM. The program's messages go to standard output; the exit code is the\n"
    "program's. A run that fails leaves no files.\n"
    "\n"
    "Options:\n"
    "  --wav FILE     write the card's sound to FILE, from the start of the run to\n"
    "                 its end: 16-bit stereo PCM at the chip's own rate (49716 Hz);\n"
    "                 silence with --chip none\n"
    "  --flac FILE    the same as FLAC, titled with the song's file name\n"
    "  --rate HZ      resample the sound to HZ (8000 to 384000)\n"
    "  --gain DB      make the sound DB decibels louder (or softer), after\n"
    "                 resampling; samples that clip are counted and reported\n"
    "  --normalize    the gain that puts the sound's peak at -1 dBFS\n"
    "  --vgm FILE     write every register write of the FM card to FILE (VGM 1.51,\n"
    "                 with a GD3 tag)\n"
    "  --chip KIND    the FM card: opl3 (default), opl2 or none\n"
    "  --port HEX     the card's base port, hexadecimal (default 388)\n"
    "  --seconds S    the key is pressed S seconds into the run\n"
    "  --tail S       without --seconds: S seconds after the song has ended (default 2)\n"
    "  -b, --bank BANK     with --out-dir: the bank of every SONG\n"
    "  -o, --out-dir DIR   render each SONG to DIR/NAME.wav (or .flac), NAME its\n"
    "                      file name without extension\n"
    "  -j, --jobs N        with --out-dir: N songs at a time (default: one per core)\n"
    "  --format wav|flac   with --out-dir: the files' format (default wav)\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "A run ends after an hour of machine time at the latest. On a terminal, standard\n"
    "error shows how far the run (or the collection) has got. A collection ends with\n"
    "a summary line; its exit status is 1 if any song failed.\n";

constexpr int PROGRESS_BAR_WIDTH = 30;
constexpr char BAR_FILLED[] = "##############################";
constexpr char BAR_EMPTY[] = "------------------------------";
static_assert(sizeof BAR_FILLED == PROGRESS_BAR_WIDTH + 1 && sizeof BAR_EMPTY == sizeof BAR_FILLED);

std::optional<ChipChoice> parse_chip(const std::string& text) {
    if (text == "opl3") return ChipChoice::opl3;
    if (text == "opl2") return ChipChoice::opl2;
    if (text == "none") return ChipChoice::none;
    return std::nullopt;
}

std::optional<std::uint16_t> parse_port(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint32_t> parse_rate(const std::string& text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!Resampler::rate_supported(value)) return std::nullopt;
    return value;
}

enum OptionId {
    VGM, WAV, FLAC, RATE, CHIP, PORT, SECONDS, TAIL, GAIN, NORMALIZE, BANK, OUT_DIR, JOBS, FORMAT
};

constexpr cli::Option OPTIONS[] = {
    {VGM, "", "--vgm", true},         {WAV, "", "--wav", true},
    {FLAC, "", "--flac", true},       {RATE, "", "--rate", true},
    {CHIP, "", "--chip", true},       {PORT, "", "--port", true},
    {SECONDS, "", "--seconds", true}, {TAIL, "", "--tail", true},
    {GAIN, "", "--gain", true},       {NORMALIZE, "", "--normalize"},
    {BANK, "-b", "--bank", true},     {OUT_DIR, "-o", "--out-dir", true},
    {JOBS, "-j", "--jobs", true},     {FORMAT, "", "--format", true},
};

// Gains beyond these are no longer loudness but a mistake.
constexpr double MAX_GAIN_DB = 60.0;

std::optional<double> parse_gain(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || std::fabs(value) > MAX_GAIN_DB)
        return std::nullopt;
    return value;
}

std::optional<unsigned> parse_jobs(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec_a, ec_b;
    // Made absolute first: a relative name that does not exist yet
    // would otherwise stay as it was written.
    return fs::weakly_canonical(fs::absolute(a, ec_a), ec_a) ==
           fs::weakly_canonical(fs::absolute(b, ec_b), ec_b);
}

} // namespace

std::optional<double> parse_seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

Result<RenderOptions> parse_render_arguments(const std::vector<std::string>& args) {
    const auto parsed = cli::parse(OPTIONS, args);
    if (!parsed.ok()) return Error{parsed.error()};
    RenderOptions options;
    options.help = parsed.value().request == cli::Request::help;
    options.version = parsed.value().request == cli::Request::version;
    if (options.help || options.version) return options;
    options.run.files = parsed.value().positionals;
    for (const cli::Match& option : parsed.value().options) {
        const std::string& value = option.value;
        switch (option.id) {
        case VGM:
            if (value.empty()) return Error{"option '--vgm' needs a file name"};
            options.vgm_path = value;
            break;
        case WAV:
            if (value.empty()) return Error{"option '--wav' needs a file name"};
            options.wav_path = value;
            break;
        case FLAC:
            if (value.empty()) return Error{"option '--flac' needs a file name"};
            options.flac_path = value;
            break;
        case GAIN: {
            const auto gain = parse_gain(value);
            if (!gain) return Error{"--gain takes decibels from -60 to 60, not '" + value + "'"};
            options.gain_db = *gain;
            break;
        }
        case NORMALIZE: options.normalize = true; break;
        case BANK:
            if (value.empty()) return Error{option.name + " needs a bank file"};
            options.bank = value;
            break;
        case OUT_DIR:
            if (value.empty()) return Error{option.name + " needs a folder"};
            options.out_dir = value;
            break;
        case JOBS: {
            const auto jobs = parse_jobs(value);
            if (!jobs) return Error{option.name + " takes a number of songs at a time, 1 to 9999, not '" + value + "'"};
            options.jobs = *jobs;
            break;
        }
        case FORMAT:
            if (value == "wav")
                options.format = SoundFormat::wav;
            else if (value == "flac")
                options.format = SoundFormat::flac;
            else
                return Error{"--format takes wav or flac, not '" + value + "'"};
            break;
        case RATE: {
            auto rate = parse_rate(value);
            if (!rate)
                return Error{"--rate takes a whole number of Hz from 8000 to 384000, not '" + value +
                             "'"};
            options.wav_rate_hz = *rate;
            break;
        }
        case CHIP: {
            auto chip = parse_chip(value);
            if (!chip) return Error{"--chip takes opl2, opl3 or none, not '" + value + "'"};
            options.run.chip = *chip;
            break;
        }
        case PORT: {
            auto port = parse_port(value);
            if (!port) return Error{"--port takes a hexadecimal port, not '" + value + "'"};
            options.run.port = *port;
            break;
        }
        case SECONDS:
        case TAIL: {
            auto seconds = parse_seconds(value);
            if (!seconds)
                return Error{option.name + " takes a number of seconds, 0 or more, not '" + value +
                             "'"};
            if (option.id == SECONDS)
                options.seconds = seconds;
            else
                options.tail_seconds = *seconds;
            break;
        }
        }
    }
    const bool collection = options.out_dir.has_value();
    const bool sound = options.wav_path || options.flac_path || collection;
    if (options.bank && !collection) return Error{"--bank is for --out-dir"};
    if (collection) {
        if (!options.bank) return Error{"--out-dir needs --bank BANK"};
        if (options.wav_path || options.flac_path || options.vgm_path)
            return Error{"--out-dir names its own files: no --wav, --flac or --vgm with it"};
        if (options.run.files.empty()) return Error{"--out-dir needs at least one SONG"};
        // Two songs must not end up in one file.
        for (std::size_t i = 0; i < options.run.files.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (collection_output(options, options.run.files[i]) ==
                    collection_output(options, options.run.files[j]))
                    return Error{"'" + options.run.files[j] + "' and '" + options.run.files[i] +
                                 "' would both be written to '" +
                                 collection_output(options, options.run.files[i]).string() + "'"};
    } else if (options.jobs) {
        return Error{"--jobs is for --out-dir"};
    }
    if (!collection && std::find_if(parsed.value().options.begin(), parsed.value().options.end(),
                                    [](const cli::Match& m) { return m.id == FORMAT; }) !=
                           parsed.value().options.end())
        return Error{"--format is for --out-dir"};
    if (options.wav_rate_hz && !sound) return Error{"option '--rate' is for '--wav'"};
    if ((options.gain_db || options.normalize) && !sound)
        return Error{std::string(options.normalize ? "--normalize" : "--gain") +
                     " is for the sound: --wav, --flac or --out-dir"};
    if (options.gain_db && options.normalize) return Error{"--gain and --normalize both set the gain"};
    const std::optional<std::string>* paths[] = {&options.wav_path, &options.flac_path,
                                                 &options.vgm_path};
    const char* names[] = {"--wav", "--flac", "--vgm"};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < i; ++j)
            if (*paths[i] && *paths[j] && same_file(**paths[i], **paths[j]))
                return Error{std::string(names[j]) + " and " + names[i] + " name the same file"};
    // The card's ports must all fit below 10000h.
    const std::uint32_t last_port =
        options.run.port + (options.run.chip == ChipChoice::opl2 ? 1u : 3u);
    if (options.run.chip != ChipChoice::none && last_port > 0xFFFF)
        return Error{"--port: the card's ports would run past FFFF"};
    return options;
}

machine::Units units_of_seconds(double seconds) {
    if (seconds >= 3600.0) return ONE_HOUR_UNITS;
    return static_cast<machine::Units>(std::floor(seconds * machine::PIT_INPUT_HZ));
}

machine::Units render_key_units(const RenderOptions& options,
                                std::optional<machine::Units> song_end) {
    if (options.seconds) return units_of_seconds(*options.seconds);
    if (!song_end) return ONE_HOUR_UNITS;
    return std::min(*song_end + units_of_seconds(options.tail_seconds), ONE_HOUR_UNITS);
}

void press_key_when_due(TalvoPc& pc, const RenderOptions& options) {
    pc.set_turns([&pc, &options](machine::Units t) {
        return t >= render_key_units(options, pc.song_end_units());
    });
}

fs::path collection_output(const RenderOptions& options, const std::string& song) {
    const char* extension = options.format == SoundFormat::flac ? ".flac" : ".wav";
    return fs::path(options.out_dir.value_or(".")) /
           (fs::path(song).stem().string() + extension);
}

namespace {

std::string minutes_and_seconds(machine::Units t) {
    const machine::Units seconds = t / machine::PIT_INPUT_HZ;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// One line on a terminal, redrawn a few times a second of real time and
// wiped at the end; nothing at all elsewhere.
class Progress {
public:
    Progress(std::FILE* err, std::chrono::milliseconds interval)
        : err_(err), interval_(interval), shown_(::isatty(::fileno(err)) == 1),
          last_(std::chrono::steady_clock::now()) {}

    bool shown() const { return shown_; }

    // Machine time now, and the end of the run when it is known.
    void update(machine::Units now, std::optional<machine::Units> end) {
        if (!shown_) return;
        const auto real_now = std::chrono::steady_clock::now();
        if (real_now - last_ < interval_) return;
        last_ = real_now;
        char line[128];
        if (end && *end > 0) {
            const machine::Units done = std::min(now, *end);
            const auto filled = static_cast<int>(done * PROGRESS_BAR_WIDTH / *end);
            std::snprintf(line, sizeof line, "talvo-render: [%.*s%.*s] %3d%%  %s of %s", filled,
                          BAR_FILLED, PROGRESS_BAR_WIDTH - filled, BAR_EMPTY,
                          static_cast<int>(done * 100 / *end), minutes_and_seconds(done).c_str(),
                          minutes_and_seconds(*end).c_str());
        } else {
            std::snprintf(line, sizeof line, "talvo-render: %s of the song so far",
                          minutes_and_seconds(now).c_str());
        }
        std::fprintf(err_, "\r%s\x1b[K", line);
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
    std::chrono::milliseconds interval_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Where a run with these options ends, from a run without outputs (a small
// part of the cost of one with sound): the machine does the same again.
machine::Units end_of_run(const RenderOptions& options) {
    TalvoPc pc(options.run);
    press_key_when_due(pc, options);
    pc.run();
    return pc.machine().now();
}

std::optional<machine::OplKind> kind_of(ChipChoice chip) {
    if (chip == ChipChoice::opl3) return machine::OplKind::opl3;
    if (chip == ChipChoice::opl2) return machine::OplKind::opl2;
    return std::nullopt;
}

// The largest magnitude of the run's sound as the file would hold it.
std::int32_t peak_of_run(const RenderOptions& options) {
    TalvoPc pc(options.run);
    ChipSound sound(kind_of(options.run.chip), options.wav_rate_hz.value_or(0));
    pc.add_write_listener([&sound](const machine::OplRegisterWrite& w) { sound.write(w); });
    std::int32_t peak = 0;
    const ChipSound::Sink measure = [&peak](const std::int16_t* stereo, std::size_t frames) {
        for (std::size_t i = 0; i < 2 * frames; ++i)
            peak = std::max(peak, std::abs(static_cast<std::int32_t>(stereo[i])));
        return true;
    };
    pc.set_turns([&](machine::Units t) { return t >= render_key_units(options, pc.song_end_units()); },
                 [&](machine::Units t) { sound.render_settled(t, measure); });
    pc.run();
    sound.render_end(pc.machine().now(), measure);
    return peak;
}

// The peak that --normalize aims at: -1 dBFS of full scale.
constexpr double NORMALIZED_PEAK = 32767.0 * 0.89125093813374556; // 10^(-1/20)

// A gain on 16-bit samples: rounded, held to the 16-bit range, the samples
// that had to be held counted.
class Gain {
public:
    explicit Gain(double factor) : factor_(factor) {}
    bool unity() const { return factor_ == 1.0; }
    const std::int16_t* apply(const std::int16_t* samples, std::size_t count) {
        scaled_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double v = std::nearbyint(samples[i] * factor_);
            if (v > 32767.0 || v < -32768.0) ++clipped_;
            scaled_[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        return scaled_.data();
    }
    std::uint64_t clipped() const { return clipped_; }

private:
    double factor_;
    std::uint64_t clipped_ = 0;
    std::vector<std::int16_t> scaled_;
};

// A WAV or FLAC file, as the options name it.
class SoundFile {
public:
    bool open(SoundFormat format, const fs::path& path, std::uint32_t rate_hz,
              const std::string& title) {
        format_ = format;
        return format == SoundFormat::flac ? flac_.open(path, rate_hz, 2, title)
                                           : wav_.open(path, rate_hz, 2);
    }
    bool write(const std::int16_t* stereo, std::size_t frames) {
        return format_ == SoundFormat::flac ? flac_.write(stereo, frames)
                                            : wav_.write(stereo, frames);
    }
    bool finish() { return format_ == SoundFormat::flac ? flac_.finish() : wav_.finish(); }
    void abandon() {
        flac_.abandon();
        wav_.abandon();
    }
    const std::string& error() const {
        return format_ == SoundFormat::flac ? flac_.error() : wav_.error();
    }

private:
    SoundFormat format_ = SoundFormat::wav;
    WavWriter wav_;
    FlacWriter flac_;
};

// Valid UTF-8 of any bytes: each that is not becomes U+FFFD.
std::string clean_utf8(const std::string& bytes) {
    std::string out;
    const std::u16string units = utf16_of_utf8(bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        append_utf8(out, c);
    }
    return out;
}

std::string gain_text(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", db);
    return text;
}

} // namespace

RenderResult render_song(const RenderOptions& options, const RenderHooks& hooks) {
    const auto say = [&hooks](const std::string& line) {
        if (hooks.message) hooks.message(line);
    };
    const std::string title =
        options.run.files.empty() ? "" : fs::path(options.run.files[0]).filename().string();
    // The files are opened before the run, so that a bad path costs no
    // rendering; the sound file first, as it leaves nothing behind when the
    // VGM file then cannot be created.
    std::optional<fs::path> sound_path;
    SoundFormat format = SoundFormat::wav;
    if (options.wav_path) sound_path = *options.wav_path;
    if (options.flac_path) {
        sound_path = *options.flac_path;
        format = SoundFormat::flac;
    }
    if (options.out_dir && !options.run.files.empty()) {
        sound_path = collection_output(options, options.run.files[0]);
        format = options.format;
    }
    SoundFile file;
    if (sound_path && !file.open(format, *sound_path, options.wav_rate_hz.value_or(CHIP_WAV_RATE_HZ),
                                 clean_utf8(title))) {
        say("cannot write '" + sound_path->string() + "': " + file.error());
        return {1, 0};
    }
    // The VGM file replaces the target only once it is whole, so a failed
    // run leaves what was there before.
    AtomicFile vgm_file;
    if (options.vgm_path) {
        if (Status opened = vgm_file.open(*options.vgm_path); !opened.ok()) {
            say("cannot write '" + *options.vgm_path + "': " + opened.error);
            return {1, 0};
        }
    }

    double factor = 1.0;
    if (options.gain_db) factor = std::pow(10.0, *options.gain_db / 20.0);
    if (sound_path && options.normalize) {
        // The run is the same each time, so its peak now is its peak then.
        const std::int32_t peak = peak_of_run(options);
        if (peak > 0) factor = NORMALIZED_PEAK / peak;
    }
    Gain gain(factor);

    // A bar needs the run's length; a run without sound is over too soon to need one.
    std::optional<machine::Units> planned_end;
    if (hooks.wants_planned_end && sound_path) planned_end = end_of_run(options);

    TalvoPc pc(options.run);
    const VgmChip vgm_chip = options.run.chip == ChipChoice::opl3   ? VgmChip::ymf262
                             : options.run.chip == ChipChoice::opl2 ? VgmChip::ym3812
                                                                    : VgmChip::none;
    VgmWriter vgm(vgm_chip);
    vgm.set_title(title);
    if (vgm_file.is_open()) pc.add_write_listener([&vgm](const machine::OplRegisterWrite& w) { vgm.add(w); });

    // Without a card the file holds silence as long as the run.
    ChipSound sound(kind_of(options.run.chip), options.wav_rate_hz.value_or(0));
    bool sound_failed = false;
    const ChipSound::Sink to_file = [&](const std::int16_t* stereo, std::size_t frames) {
        return file.write(gain.unity() ? stereo : gain.apply(stereo, 2 * frames), frames);
    };
    if (sound_path)
        pc.add_write_listener([&sound](const machine::OplRegisterWrite& w) { sound.write(w); });

    pc.runner.set_console([&hooks](const char* bytes, std::size_t size, std::uint8_t) {
        if (hooks.console) hooks.console(bytes, size);
    });
    // A file that can no longer be written ends the run as a key would. Idle
    // time is no wait: the sound is rendered as far as the machine has got
    // and the progress follows it.
    pc.set_turns(
        [&](machine::Units t) {
            return sound_failed || t >= render_key_units(options, pc.song_end_units());
        },
        [&](machine::Units t) {
            if (sound_path && !sound_failed) sound_failed = !sound.render_settled(t, to_file);
            if (hooks.progress) hooks.progress(t, planned_end);
        });

    int code = pc.run();
    const machine::Units end = pc.machine().now();

    // A run that failed (the program's message says why) leaves no files.
    if (code != 0) {
        file.abandon();
        vgm_file.discard();
        return {code, end};
    }
    if (sound_path) {
        // Up to the end: the program's last writes (the chip's reset) included.
        if (!sound_failed) sound_failed = !sound.render_end(end, to_file) || !file.finish();
        if (sound_failed) {
            say("cannot write '" + sound_path->string() + "': " + file.error());
            code = 1;
        }
        if (options.normalize) say(title + ": gain " + gain_text(20.0 * std::log10(factor)) +
                                   " puts the peak at -1 dBFS");
        if (gain.clipped() > 0)
            say(title + ": " + std::to_string(gain.clipped()) + " samples clipped at a gain of " +
                gain_text(20.0 * std::log10(factor)));
    }
    if (vgm_file.is_open()) {
        vgm_file.write(vgm.bytes());
        if (!vgm_file.commit().ok()) {
            say("cannot write '" + *options.vgm_path + "'");
            code = 1;
        }
    }
    return {code, end};
}

RenderResult render_run(const RenderOptions& options, std::FILE* out, std::FILE* err) {
    Progress progress(err, options.progress_interval);
    RenderHooks hooks;
    hooks.console = [out](const char* bytes, std::size_t size) { std::fwrite(bytes, 1, size, out); };
    hooks.message = [err, &progress](const std::string& line) {
        progress.clear();
        std::fprintf(err, "talvo-render: %s\n", line.c_str());
    };
    hooks.progress = [&progress](machine::Units now, std::optional<machine::Units> end) {
        progress.update(now, end);
    };
    hooks.wants_planned_end = progress.shown();
    const RenderResult result = render_song(options, hooks);
    progress.clear();
    std::fflush(out);
    return result;
}

int render_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Result<RenderOptions> parsed = parse_render_arguments(args);
    if (!parsed.ok()) return cli::refuse(err, "talvo-render", parsed.error());
    const RenderOptions& options = parsed.value();
    if (options.help) {
        std::fputs(USAGE, out);
        return 0;
    }
    if (options.version) {
        std::fputs(cli::version_line("talvo-render").c_str(), out);
        return 0;
    }
    if (options.out_dir) return render_collection(options, err);
    return render_run(options, out, err).exit_code;
}

} // namespace host::talvo
