// make-demo-midi: writes the MIDI sources of the demo songs in samples/.
// Both tunes are traditional or long out of copyright; the arrangements are
// ours.
//
//   frere.mid  "Frere Jacques" as a four-part round (melodic mode)
//   ode.mid    the "Ode to Joy" theme with chords, bass and drums (percussive mode)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "tools/midi2ims/smf_writer.h"

namespace {

using midi2ims::SmfTrack;

constexpr char USAGE[] =
    "usage: make-demo-midi OUTDIR\n"
    "Writes frere.mid and ode.mid, the MIDI sources of the demo songs, into OUTDIR.\n";

constexpr std::uint64_t Q = 480; // ticks per quarter note

// A note of a tune: key (0 = rest) and length in eighths.
struct Step {
    int key;
    int eighths;
};

// Plays a tune on one channel from start; returns the tick after it.
std::uint64_t play(SmfTrack& t, std::uint64_t start, int channel, const std::vector<Step>& tune, int transpose,
                   int velocity) {
    std::uint64_t at = start;
    for (const Step& s : tune) {
        std::uint64_t length = s.eighths * Q / 2;
        // Detached a little, as a player would.
        if (s.key) t.note(at, length - Q / 16, channel, s.key + transpose, velocity);
        at += length;
    }
    return at;
}

std::vector<std::uint8_t> frere_jacques() {
    // C major, one eighth = 1.
    const std::vector<Step> tune = {
        {60, 2}, {62, 2}, {64, 2}, {60, 2}, {60, 2}, {62, 2}, {64, 2}, {60, 2}, // Frere Jacques x2
        {64, 2}, {65, 2}, {67, 4}, {64, 2}, {65, 2}, {67, 4},                   // Dormez-vous x2
        {67, 1}, {69, 1}, {67, 1}, {65, 1}, {64, 2}, {60, 2},                   // Sonnez les matines
        {67, 1}, {69, 1}, {67, 1}, {65, 1}, {64, 2}, {60, 2},
        {60, 2}, {55, 2}, {60, 4}, {60, 2}, {55, 2}, {60, 4},                   // Ding dang dong x2
    };
    struct Part {
        int channel, program, transpose, velocity;
    };
    const Part parts[] = {
        {0, 73, 12, 100}, // flute
        {1, 71, 0, 96},   // clarinet
        {2, 68, 12, 90},  // oboe
        {3, 70, -12, 104} // bassoon
    };
    std::vector<SmfTrack> tracks(1 + std::size(parts));
    SmfTrack& conductor = tracks[0];
    conductor.name(0, "Frere Jacques");
    conductor.at(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}); // 4/4
    conductor.tempo(0, 600000);                       // 100 beats per minute

    const std::uint64_t bar = 4 * Q;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const Part& p = parts[i];
        SmfTrack& t = tracks[1 + i];
        t.program(0, p.channel, p.program);
        t.controller(0, p.channel, 7, 100);
        // Each part enters two bars after the one before and sings the tune twice.
        std::uint64_t at = 2 * bar * i;
        at = play(t, at, p.channel, tune, p.transpose, p.velocity);
        at = play(t, at, p.channel, tune, p.transpose, p.velocity);
        end = std::max(end, at);
    }
    // Slow down over the last two bars, the way a round winds up.
    for (int beat = 0; beat < 8; ++beat)
        conductor.tempo(end - 2 * bar + beat * Q, 600000 + 50000 * (beat + 1));
    return midi2ims::build_smf(tracks, {});
}

std::vector<std::uint8_t> ode_to_joy() {
    const std::vector<Step> a = {{64, 2}, {64, 2}, {65, 2}, {67, 2}, {67, 2}, {65, 2}, {64, 2}, {62, 2},
                                 {60, 2}, {60, 2}, {62, 2}, {64, 2}};
    const std::vector<Step> end1 = {{64, 3}, {62, 1}, {62, 4}};
    const std::vector<Step> end2 = {{62, 3}, {60, 1}, {60, 4}};
    const std::vector<Step> b = {{62, 2}, {62, 2}, {64, 2}, {60, 2}, {62, 2}, {64, 1}, {65, 1}, {64, 2}, {60, 2},
                                 {62, 2}, {64, 1}, {65, 1}, {64, 2}, {62, 2}, {60, 2}, {62, 2}, {55, 4}};
    std::vector<Step> melody;
    for (const auto* part : {&a, &end1, &a, &end2, &b, &a, &end2}) melody.insert(melody.end(), part->begin(), part->end());

    // One chord per half bar: C = 0, G = 1.
    const int halves[32] = {0, 0, 1, 1, 0, 0, 0, 1, // bars 1..4
                            0, 0, 1, 1, 0, 0, 1, 0, // bars 5..8
                            1, 0, 1, 0, 1, 1, 0, 1, // bars 9..12
                            0, 0, 1, 1, 0, 0, 1, 0};
    const int chords[2][3] = {{60, 64, 67}, {59, 62, 67}};
    const int roots[2] = {48, 43};

    std::vector<SmfTrack> tracks(5);
    tracks[0].name(0, "Ode to Joy");
    tracks[0].at(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
    tracks[0].tempo(0, 500000); // 120 beats per minute

    SmfTrack& lead = tracks[1];
    lead.program(0, 0, 56); // trumpet
    lead.controller(0, 0, 7, 110);
    std::uint64_t end = play(lead, 0, 0, melody, 12, 100);

    SmfTrack& strings = tracks[2];
    strings.program(0, 1, 48);
    strings.controller(0, 1, 7, 80);
    SmfTrack& bass = tracks[3];
    bass.program(0, 2, 33);
    for (int h = 0; h < 32; ++h) {
        std::uint64_t at = h * 2 * Q;
        for (int key : chords[halves[h]]) strings.note(at, 2 * Q - Q / 8, 1, key, 70);
        bass.note(at, Q - Q / 8, 2, roots[halves[h]], 100);
        bass.note(at + Q, Q - Q / 8, 2, roots[halves[h]] + 7, 90);
    }
    // Swell the strings into the last phrase.
    for (int step = 0; step <= 8; ++step) strings.controller(22 * 2 * Q + step * Q / 2, 1, 7, 80 + 4 * step);

    SmfTrack& drums = tracks[4];
    for (std::uint64_t beat = 0; beat < 64; ++beat) {
        std::uint64_t at = beat * Q;
        drums.note(at, Q / 4, 9, beat % 2 == 0 ? 36 : 38, beat % 4 == 0 ? 110 : 95);
        drums.note(at, Q / 8, 9, 42, 70);
        drums.note(at + Q / 2, Q / 8, 9, beat % 8 == 7 ? 46 : 42, 60);
    }
    drums.note(end - 2 * 2 * Q, Q, 9, 49, 110); // crash on the last bar
    drums.note(end - 2 * 2 * Q, Q / 4, 9, 36, 120);
    return midi2ims::build_smf(tracks, {});
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "make-demo-midi", USAGE, stdout, stderr)) return *code;
    if (parsed.value().positionals.size() != 1) {
        std::fprintf(stderr, "usage: make-demo-midi OUTDIR\n");
        return host::cli::EXIT_USAGE;
    }
    std::filesystem::path dir = parsed.value().positionals[0];
    struct Song {
        const char* file;
        std::vector<std::uint8_t> bytes;
    };
    const Song songs[] = {{"frere.mid", frere_jacques()}, {"ode.mid", ode_to_joy()}};
    for (const Song& s : songs) {
        host::Status st = host::write_file_atomically(dir / s.file, s.bytes);
        if (!st.ok()) {
            std::fprintf(stderr, "make-demo-midi: %s\n", st.error.c_str());
            return 1;
        }
        std::printf("make-demo-midi: wrote %s\n", (dir / s.file).string().c_str());
    }
    return 0;
}
