// midi2ims: converts Standard MIDI Files into IMS songs, and lists the
// events of an IMS song.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/signals.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/file_io.h"
#include "tools/midi2ims/ims_file.h"
#include "tools/midi2ims/midi_to_ims.h"

namespace {

using namespace midi2ims;
namespace fs = std::filesystem;

constexpr int EXIT_BAD_INPUT = 1;

const char* const USAGE =
    "usage: midi2ims [options] IN.MID OUT.IMS\n"
    "       midi2ims --dump SONG.IMS\n"
    "\n"
    "  -b, --bank BANK.BNK        check every instrument name against this bank and\n"
    "                             fall back within the GM family when one is missing\n"
    "  -m, --mode MODE            auto (percussive when channel 10 has notes),\n"
    "                             melodic or percussive\n"
    "  -t, --ticks-per-beat N     1..255 (default 96)\n"
    "      --basic-tempo BPM      the header's basic tempo (default: the first tempo)\n"
    "      --opl3                 use voices 9..15 too (they need an OPL3 card)\n"
    "      --transpose N          semitones for every melodic note\n"
    "  -p, --program P=NAME       play program P (0..127) with bank instrument NAME\n"
    "      --title TEXT           song title (default: the first track's name)\n"
    "  -q, --quiet                print nothing but errors\n"
    "      --dump SONG.IMS        list the header, instruments and events of a song\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "midi2ims: %s\n", message.c_str());
    return EXIT_BAD_INPUT;
}

int refuse(const std::string& why) { return host::cli::refuse(stderr, "midi2ims", why); }

std::optional<int> parse_int(const std::string& s, int lo, int hi) {
    const auto value = host::cli::integer(s, lo, hi);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

std::string event_text(const ImsEvent& e, const ImsSong& song) {
    char buf[160];
    int n = e.status & 0x0F;
    const auto& d = e.data;
    switch (e.status & 0xF0) {
    case 0x80:
        std::snprintf(buf, sizeof buf, "voice %2d note off%s", n,
                      d[1] ? (" and on " + std::to_string(d[0]) + " velocity " + std::to_string(d[1])).c_str() : "");
        return buf;
    case 0x90:
        if (d[1] == 0) std::snprintf(buf, sizeof buf, "voice %2d note off", n);
        else std::snprintf(buf, sizeof buf, "voice %2d note on %d velocity %d", n, d[0], d[1]);
        return buf;
    case 0xA0: std::snprintf(buf, sizeof buf, "voice %2d volume %d", n, d[0]); return buf;
    case 0xC0:
        std::snprintf(buf, sizeof buf, "voice %2d instrument %d %s", n, d[0],
                      d[0] < song.instruments.size() ? song.instruments[d[0]].c_str() : "(none)");
        return buf;
    case 0xE0: std::snprintf(buf, sizeof buf, "voice %2d pitch bend %d", n, d[0] | (d[1] << 7)); return buf;
    case 0xB0:
    case 0xD0: return "skipped";
    }
    if (e.status == IMS_END_OF_SONG) return "end of song";
    if (e.status == 0xF0 && d.size() == 5 && d[0] == 0x7F && d[1] == 0x00) {
        std::uint32_t rate = player_tick_rate(song.basic_tempo, song.ticks_per_beat, d[2], d[3]);
        std::snprintf(buf, sizeof buf, "tempo %u + %u/128 of the basic tempo: %u ticks per second", d[2], d[3], rate);
        return buf;
    }
    if (e.status == 0xF0) return "system exclusive, skipped";
    return "unrecognised, skipped";
}

int dump(const fs::path& path) {
    auto bytes = banktools::read_whole_file(path);
    if (!bytes.ok()) return fail(bytes.error());
    auto read = read_ims(bytes.value());
    if (!read.ok()) return fail(path.string() + ": " + read.error());
    const ImsSong& song = read.value();
    std::printf("# IMS song %s, %zu bytes, title \"%s\"\n", path.string().c_str(), bytes.value().size(),
                song.title.c_str());
    std::printf("# %s mode, %u ticks per beat, basic tempo %u, total length %u ticks, %zu bytes of music\n",
                song.mode ? "percussive" : "melodic", unsigned{song.ticks_per_beat}, unsigned{song.basic_tempo},
                song.total_ticks, song.music.size());
    std::printf("# instruments (%zu):", song.instruments.size());
    for (const std::string& n : song.instruments) std::printf(" %s", n.c_str());
    std::printf("\n#   tick  offset  delay  bytes / event\n");
    auto events = decode_music(song.music);
    if (!events.ok()) return fail(path.string() + ": " + events.error());
    std::uint64_t tick = 0;
    for (const ImsEvent& e : events.value()) {
        std::string hex;
        char b[8];
        if (!e.running || e.status == IMS_END_OF_SONG) {
            std::snprintf(b, sizeof b, "%02X ", e.status);
            hex += b;
        }
        for (std::uint8_t x : e.data) {
            std::snprintf(b, sizeof b, "%02X ", x);
            hex += b;
        }
        std::printf("%8llu  %6zu  %5u  %-18s %s\n", static_cast<unsigned long long>(tick), e.offset, e.delay,
                    hex.c_str(), event_text(e, song).c_str());
        tick += e.delay + 1;
    }
    return 0;
}

enum OptionId { BANK, MODE, TICKS_PER_BEAT, BASIC_TEMPO, OPL3, TRANSPOSE, PROGRAM, TITLE, QUIET, DUMP };

// A value that is missing gets the message of a wrong one.
constexpr host::cli::Option OPTIONS[] = {
    {BANK, "-b", "--bank", true, "needs a file"},
    {MODE, "-m", "--mode", true, "takes auto, melodic or percussive"},
    {TICKS_PER_BEAT, "-t", "--ticks-per-beat", true, "takes a number from 1 to 255"},
    {BASIC_TEMPO, "", "--basic-tempo", true, "takes a number from 1 to 65535"},
    {OPL3, "", "--opl3"},
    {TRANSPOSE, "", "--transpose", true, "takes a number from -127 to 127"},
    {PROGRAM, "-p", "--program", true, "takes PROGRAM=NAME with a program from 0 to 127"},
    {TITLE, "", "--title", true, "needs a text"},
    {QUIET, "-q", "--quiet"},
    {DUMP, "", "--dump", true, "takes one IMS file and nothing else"},
};

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse(OPTIONS, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "midi2ims", USAGE, stdout, stderr)) return *code;
    host::signals::die_cleanly_on_signals();
    ConvertOptions options;
    std::string bank_path;
    bool quiet = false;
    const std::vector<std::string>& files = parsed.value().positionals;

    for (const host::cli::Match& option : parsed.value().options) {
        const std::string& a = option.name;
        const std::string& v = option.value;
        switch (option.id) {
        case DUMP:
            if (parsed.value().options.size() != 1 || !files.empty())
                return refuse("--dump takes one IMS file and nothing else");
            return dump(v);
        case QUIET: quiet = true; break;
        case OPL3: options.opl3 = true; break;
        case BANK: bank_path = v; break;
        case MODE:
            if (v == "auto") options.mode = SoundMode::automatic;
            else if (v == "melodic") options.mode = SoundMode::melodic;
            else if (v == "percussive") options.mode = SoundMode::percussive;
            else return refuse(a + " takes auto, melodic or percussive");
            break;
        case TICKS_PER_BEAT: {
            auto n = parse_int(v, 1, 255);
            if (!n) return refuse(a + " takes a number from 1 to 255");
            options.ticks_per_beat = *n;
            break;
        }
        case BASIC_TEMPO: {
            auto n = parse_int(v, 1, 65535);
            if (!n) return refuse(a + " takes a number from 1 to 65535");
            options.basic_tempo = *n;
            break;
        }
        case TRANSPOSE: {
            auto n = parse_int(v, -127, 127);
            if (!n) return refuse(a + " takes a number from -127 to 127");
            options.transpose = *n;
            break;
        }
        case PROGRAM: {
            const std::size_t eq = v.find('=');
            auto p = eq != std::string::npos ? parse_int(v.substr(0, eq), 0, 127) : std::nullopt;
            if (!p) return refuse(a + " takes PROGRAM=NAME with a program from 0 to 127");
            std::string name = v.substr(eq + 1);
            if (std::string why = banktools::check_instrument_name(name); !why.empty()) return refuse(why);
            options.program_names[*p] = name;
            break;
        }
        case TITLE: options.title = v; break;
        }
    }
    if (files.size() != 2) return refuse("expected an input MIDI file and an output IMS file");
    fs::path in = files[0], out = files[1];
    options.fallback_title = in.stem().string();

    std::vector<fs::path> inputs{in};
    if (!bank_path.empty()) inputs.emplace_back(bank_path);
    if (host::Status apart = host::check_not_an_input(out, inputs); !apart.ok()) return fail(apart.error);

    std::optional<banktools::BnkFile> bank;
    if (!bank_path.empty()) {
        auto bytes = banktools::read_whole_file(bank_path);
        if (!bytes.ok()) return fail(bytes.error());
        auto read = banktools::read_bnk(bytes.value());
        if (!read.ok()) return fail(bank_path + ": " + read.error());
        bank = std::move(read.value());
    }

    auto bytes = banktools::read_whole_file(in);
    if (!bytes.ok()) return fail(bytes.error());
    auto midi = parse_midi(bytes.value());
    if (!midi.ok()) return fail(in.string() + ": " + midi.error());
    auto conversion = convert_midi(midi.value(), options, bank ? &*bank : nullptr);
    if (!conversion.ok()) return fail(in.string() + ": " + conversion.error());
    auto ims = write_ims(conversion.value().song);
    if (!ims.ok()) return fail(out.string() + ": " + ims.error());
    const bool song_on_stdout = host::is_standard_output(out);
    host::Status written = host::write_file_atomically(out, ims.value());
    if (!written.ok()) return fail(written.error);

    if (!quiet) {
        // With the song on standard output, the report goes beside it.
        std::FILE* report = song_on_stdout ? stderr : stdout;
        std::fprintf(report, "midi2ims: %s -> %s\n", in.string().c_str(), out.string().c_str());
        for (const std::string& w : midi.value().warnings) std::fprintf(report, "  warning: %s\n", w.c_str());
        for (const std::string& line : conversion.value().report) std::fprintf(report, "  %s\n", line.c_str());
    }
    return 0;
}
