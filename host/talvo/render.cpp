#include "host/talvo/render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/data_files.h"
#include "host/common/resampler.h"
#include "host/common/signals.h"
#include "host/common/sound_file.h"
#include "host/talvo/collection.h"
#include "host/talvo/input_check.h"
#include "host/talvo/progress_line.h"
#include "host/common/m3u.h"
#include "host/talvo/song_title.h"
#include "host/talvo/terminal.h"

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
    "  --flac FILE    the same as FLAC, titled with the song's own title\n"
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
    "                      file name without extension; a SONG may be an m3u or\n"
    "                      m3u8 playlist of songs\n"
    "  -j, --jobs N        with --out-dir: N songs at a time (default: one per core)\n"
    "  --format wav|flac   with --out-dir: the files' format (default wav)\n"
    "  --force        play a SONG or BANK that is plainly another kind of file\n"
    "                 (a bank as the song, a text as the bank) as the program would\n"
    "  FILE as -      --wav, --flac or --vgm - writes to standard output (the\n"
    "                 program's messages then go to standard error)\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "A run ends after an hour of machine time at the latest. On a terminal, standard\n"
    "error shows how far the run (or the collection) has got. A collection ends with\n"
    "a summary line; its exit status is 1 if any song failed.\n";

std::optional<ChipChoice> parse_chip(const std::string& text) {
    if (text == "opl3") return ChipChoice::opl3;
    if (text == "opl2") return ChipChoice::opl2;
    if (text == "none") return ChipChoice::none;
    return std::nullopt;
}

enum OptionId {
    VGM, WAV, FLAC, RATE, CHIP, PORT, SECONDS, TAIL, GAIN, NORMALIZE, BANK, OUT_DIR, JOBS, FORMAT,
    FORCE
};

constexpr cli::Option OPTIONS[] = {
    {VGM, "", "--vgm", true},         {WAV, "", "--wav", true},
    {FLAC, "", "--flac", true},       {RATE, "", "--rate", true},
    {CHIP, "", "--chip", true},       {PORT, "", "--port", true},
    {SECONDS, "", "--seconds", true}, {TAIL, "", "--tail", true},
    {GAIN, "", "--gain", true},       {NORMALIZE, "", "--normalize"},
    {BANK, "-b", "--bank", true},     {OUT_DIR, "-o", "--out-dir", true},
    {JOBS, "-j", "--jobs", true},     {FORMAT, "", "--format", true},
    {FORCE, "", "--force"},
};

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec_a, ec_b;
    // Made absolute first: a relative name that does not exist yet
    // would otherwise stay as it was written.
    return fs::weakly_canonical(fs::absolute(a, ec_a), ec_a) ==
           fs::weakly_canonical(fs::absolute(b, ec_b), ec_b);
}

} // namespace

namespace {

// The options of a command line as the parser has read it.
Result<RenderOptions> render_options(const cli::CommandLine& line) {
    RenderOptions options;
    options.run.files = line.positionals;
    for (const cli::Match& option : line.options) {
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
            const auto gain = cli::decibels(value);
            if (!gain) return Error{"--gain takes decibels from -60 to 60, not '" + value + "'"};
            options.gain_db = *gain;
            break;
        }
        case NORMALIZE: options.normalize = true; break;
        case FORCE: options.force = true; break;
        case BANK:
            if (value.empty()) return Error{option.name + " needs a bank file"};
            options.bank = value;
            break;
        case OUT_DIR:
            if (value.empty()) return Error{option.name + " needs a folder"};
            options.out_dir = value;
            break;
        case JOBS: {
            const auto jobs = cli::integer(value, 1, 9999);
            if (!jobs) return Error{option.name + " takes a number of songs at a time, 1 to 9999, not '" + value + "'"};
            options.jobs = static_cast<unsigned>(*jobs);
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
            const auto rate =
                cli::integer(value, Resampler::MIN_RATE_HZ, Resampler::MAX_RATE_HZ);
            if (!rate)
                return Error{"--rate takes a whole number of Hz from 8000 to 384000, not '" + value +
                             "'"};
            options.wav_rate_hz = static_cast<std::uint32_t>(*rate);
            break;
        }
        case CHIP: {
            auto chip = parse_chip(value);
            if (!chip) return Error{"--chip takes opl2, opl3 or none, not '" + value + "'"};
            options.run.chip = *chip;
            break;
        }
        case PORT: {
            const auto port = cli::hex(value, 0xFFFF);
            if (!port) return Error{"--port takes a hexadecimal port, not '" + value + "'"};
            options.run.port = static_cast<std::uint16_t>(*port);
            break;
        }
        case SECONDS:
        case TAIL: {
            const auto seconds = cli::seconds(value);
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
    if (!collection && std::find_if(line.options.begin(), line.options.end(),
                                    [](const cli::Match& m) { return m.id == FORMAT; }) !=
                           line.options.end())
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

} // namespace

Result<RenderOptions> parse_render_arguments(const std::vector<std::string>& args) {
    const auto line = cli::parse(OPTIONS, args);
    if (!line.ok()) return Error{line.error()};
    return render_options(line.value());
}

bool inputs_fit(const std::string& song, const std::string& bank, bool force,
                const std::function<void(const std::string&)>& say) {
    const auto found = find_in_installed_samples({song, bank});
    const InputReport report = check_inputs(found[0], found[1], force);
    for (const std::string& note : report.notes) say(note);
    for (const std::string& refusal : report.refusals) say(refusal);
    return report.refusals.empty();
}

Status outputs_apart_from_inputs(const RenderOptions& options) {
    std::vector<fs::path> inputs(options.run.files.begin(), options.run.files.end());
    if (options.bank) inputs.emplace_back(*options.bank);
    std::vector<fs::path> outputs;
    for (const auto* path : {&options.wav_path, &options.flac_path, &options.vgm_path})
        if (*path) outputs.emplace_back(**path);
    if (options.out_dir)
        for (const std::string& song : options.run.files)
            outputs.push_back(collection_output(options, song));
    for (const fs::path& output : outputs)
        if (Status apart = check_not_an_input(output, inputs); !apart.ok()) return apart;
    return {};
}

namespace {

// talvo-render's bar on a terminal, fitted to its width: the run so far
// against its planned end, or the time so far while the end is not known.
std::string progress_text(machine::Units now, std::optional<machine::Units> end, std::size_t columns) {
    std::string line;
    if (!end || *end == 0) {
        line = "talvo-render: " + clock_text(now) + " of the song so far";
        if (line.size() > columns) line.resize(columns);
        return line;
    }
    const machine::Units done = std::min(now, *end);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100 / *end));
    return bar_line("talvo-render: ", static_cast<double>(done) / static_cast<double>(*end),
                    percent + ("  " + clock_text(done)) + " of " + clock_text(*end), columns);
}

} // namespace

RenderResult render_run(const RenderOptions& options, std::FILE* out, std::FILE* err) {
    ProgressLine progress(err, ::isatty(::fileno(err)) == 1, options.progress_interval, false);
    RenderHooks hooks;
    hooks.open_sound_file = open_sound_file;
    // With a file on standard output, the program's words go with the other messages.
    bool file_on_out = false;
    for (const auto* path : {&options.wav_path, &options.flac_path, &options.vgm_path})
        file_on_out = file_on_out || (*path && is_standard_output(**path));
    if (file_on_out) out = err;
    hooks.console = [out](const char* bytes, std::size_t size) { std::fwrite(bytes, 1, size, out); };
    hooks.message = [err, &progress](const std::string& line) {
        progress.clear();
        std::fprintf(err, "talvo-render: %s\n", line.c_str());
    };
    hooks.progress = [&progress, err](machine::Units now, std::optional<machine::Units> end) {
        if (progress.due()) progress.draw(progress_text(now, end, line_columns(::fileno(err))));
    };
    hooks.wants_planned_end = progress.shown();
    RenderOptions titled = options;
    if (!titled.title && !titled.run.files.empty()) titled.title = song_title(titled.run.files[0]);
    const RenderResult result = render_song(titled, hooks);
    progress.clear();
    std::fflush(out);
    return result;
}

int render_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const auto line = cli::parse(OPTIONS, argc, argv);
    if (auto code = cli::answer_early(line, "talvo-render", USAGE, out, err)) return *code;
    const Result<RenderOptions> parsed = render_options(line.value());
    if (!parsed.ok()) return cli::refuse(err, "talvo-render", parsed.error());
    const RenderOptions& options = parsed.value();
    signals::die_cleanly_on_signals();
    if (Status apart = outputs_apart_from_inputs(options); !apart.ok()) {
        std::fprintf(err, "talvo-render: %s\n", apart.error.c_str());
        return 1;
    }
    const auto say = [err](const std::string& line) {
        std::fprintf(err, "talvo-render: %s\n", line.c_str());
    };
    if (options.run.chip != ChipChoice::none)
        if (const std::string why = port_warning(options.run.port); !why.empty()) say(why);
    if (options.out_dir) {
        // Playlists among the songs give theirs in their place.
        const auto songs = expand_playlists(options.run.files);
        if (!songs.ok()) {
            say(songs.error());
            return 1;
        }
        RenderOptions expanded = options;
        expanded.run.files.clear();
        for (const ListEntry& song : songs.value()) {
            expanded.run.files.push_back(song.path);
            expanded.song_titles.push_back(song.title);
        }
        return render_collection(expanded, err);
    }
    if (options.run.files.size() == 2 && !inputs_fit(options.run.files[0], options.run.files[1],
                                                     options.force, say))
        return 1;
    return render_run(options, out, err).exit_code;
}

} // namespace host::talvo
