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
#include "host/common/cli.h"
#include "host/common/resampler.h"
#include "host/common/wav_writer.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/vgm_writer.h"

namespace host::talvo {

namespace {

namespace fs = std::filesystem;

constexpr char USAGE[] =
    "Usage: talvo-render [options] SONG.IMS BANK.BNK\n"
    "\n"
    "Runs TALVO on the emulated PC as fast as the machine goes and ends it with a\n"
    "key press; the card's sound can be saved as WAV, its register writes as VGM.\n"
    "The program's messages go to standard output; the exit code is the program's.\n"
    "\n"
    "Options:\n"
    "  --wav FILE     write the card's sound to FILE, from the start of the run to\n"
    "                 its end: 16-bit stereo PCM at the chip's own rate (49716 Hz);\n"
    "                 silence with --chip none\n"
    "  --rate HZ      with --wav: resample the sound to HZ (8000 to 384000)\n"
    "  --vgm FILE     write every register write of the FM card to FILE (VGM 1.51)\n"
    "  --chip KIND    the FM card: opl3 (default), opl2 or none\n"
    "  --port HEX     the card's base port, hexadecimal (default 388)\n"
    "  --seconds S    the key is pressed S seconds into the run\n"
    "  --tail S       without --seconds: S seconds after the song has ended (default 2)\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "A run ends after an hour of machine time at the latest. On a terminal, standard\n"
    "error shows how far the run has got.\n";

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

enum OptionId { VGM, WAV, RATE, CHIP, PORT, SECONDS, TAIL };

constexpr cli::Option OPTIONS[] = {
    {VGM, "", "--vgm", true},   {WAV, "", "--wav", true},
    {RATE, "", "--rate", true}, {CHIP, "", "--chip", true},
    {PORT, "", "--port", true}, {SECONDS, "", "--seconds", true},
    {TAIL, "", "--tail", true},
};

std::optional<double> parse_seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

} // namespace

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
    if (options.wav_rate_hz && !options.wav_path)
        return Error{"option '--rate' is for '--wav'"};
    if (options.wav_path && options.vgm_path) {
        std::error_code ec_wav, ec_vgm;
        // Made absolute first: a relative name that does not exist yet
        // would otherwise stay as it was written.
        if (fs::weakly_canonical(fs::absolute(*options.wav_path, ec_wav), ec_wav) ==
            fs::weakly_canonical(fs::absolute(*options.vgm_path, ec_vgm), ec_vgm))
            return Error{"--wav and --vgm name the same file"};
    }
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

} // namespace

RenderResult render_run(const RenderOptions& options, std::FILE* out, std::FILE* err) {
    // Both files are opened before the run, so that a bad path costs no
    // rendering; the WAV file first, as it leaves nothing behind when the
    // VGM file then cannot be created.
    WavWriter wav;
    if (options.wav_path &&
        !wav.open(*options.wav_path, options.wav_rate_hz.value_or(CHIP_WAV_RATE_HZ), 2)) {
        std::fprintf(err, "talvo-render: cannot write '%s': %s\n", options.wav_path->c_str(),
                     wav.error().c_str());
        return {1, 0};
    }
    // The VGM file replaces the target only once it is whole, so a failed
    // run leaves what was there before.
    AtomicFile vgm_file;
    if (options.vgm_path) {
        if (Status opened = vgm_file.open(*options.vgm_path); !opened.ok()) {
            std::fprintf(err, "talvo-render: cannot write '%s': %s\n", options.vgm_path->c_str(),
                         opened.error.c_str());
            return {1, 0};
        }
    }

    Progress progress(err, options.progress_interval);
    // A bar needs the run's length; a run without sound is over too soon to need one.
    std::optional<machine::Units> planned_end;
    if (progress.shown() && options.wav_path) planned_end = end_of_run(options);

    TalvoPc pc(options.run);
    const VgmChip vgm_chip = options.run.chip == ChipChoice::opl3   ? VgmChip::ymf262
                             : options.run.chip == ChipChoice::opl2 ? VgmChip::ym3812
                                                                    : VgmChip::none;
    VgmWriter vgm(vgm_chip);
    if (vgm_file.is_open()) pc.add_write_listener([&vgm](const machine::OplRegisterWrite& w) { vgm.add(w); });

    // Without a card the file holds silence as long as the run.
    std::optional<machine::OplKind> kind;
    if (pc.chip) kind = pc.chip->kind();
    ChipSound sound(kind, options.wav_rate_hz.value_or(0));
    bool wav_failed = false;
    const ChipSound::Sink to_wav = [&wav](const std::int16_t* stereo, std::size_t frames) {
        return wav.write(stereo, frames);
    };
    if (options.wav_path)
        pc.add_write_listener([&sound](const machine::OplRegisterWrite& w) { sound.write(w); });

    pc.runner.set_console([out](const char* bytes, std::size_t size, std::uint8_t) {
        std::fwrite(bytes, 1, size, out);
    });
    // A file that can no longer be written ends the run as a key would. Idle
    // time is no wait: the sound is rendered as far as the machine has got
    // and the progress line follows it.
    pc.set_turns(
        [&](machine::Units t) {
            return wav_failed || t >= render_key_units(options, pc.song_end_units());
        },
        [&](machine::Units t) {
            if (options.wav_path && !wav_failed) wav_failed = !sound.render_settled(t, to_wav);
            progress.update(t, planned_end);
        });

    int code = pc.run();
    const machine::Units end = pc.machine().now();
    progress.clear();
    std::fflush(out);

    if (options.wav_path) {
        // Up to the end: the program's last writes (the chip's reset) included.
        if (!wav_failed) wav_failed = !sound.render_end(end, to_wav) || !wav.finish();
        if (wav_failed) {
            std::fprintf(err, "talvo-render: cannot write '%s': %s\n", options.wav_path->c_str(),
                         wav.error().c_str());
            code = 1;
        }
    }
    if (vgm_file.is_open()) {
        vgm_file.write(vgm.bytes());
        if (!vgm_file.commit().ok()) {
            std::fprintf(err, "talvo-render: cannot write '%s'\n", options.vgm_path->c_str());
            code = 1;
        }
    }
    return {code, end};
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
    return render_run(options, out, err).exit_code;
}

} // namespace host::talvo
