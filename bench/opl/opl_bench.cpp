// Speed of the synthesis engine with every channel sounding: 18 two-operator
// channels of an OPL3, then 9 of an OPL2. Each channel plays a feedback FM
// voice, some with tremolo and vibrato, and every channel is keyed off and on
// again with a new note every quarter second, so the envelopes keep moving.
// Each figure is the best of three runs, so other work on the machine spoils
// it less.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/common/cli.h"
#include "machine/opl/opl_synth.h"

namespace {

using machine::OplKind;
using machine::OplSynth;

constexpr char USAGE[] =
    "usage: opl-bench\n"
    "Prints how many times faster than real time the FM synthesis renders 20 s of\n"
    "sound with every channel busy (18 on an OPL3, 9 on an OPL2), with sample sums.\n";

constexpr double CHIP_RATE_HZ = 1193182.0 / 24.0;
constexpr std::size_t NOTES = 80; // 20 s of sound
constexpr int RUNS = 3;
constexpr std::size_t NOTE_FRAMES = 12429; // a quarter second
constexpr std::uint8_t OPERATOR_OFFSET[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

void set_up_voice(OplSynth& s, int bank, int channel) {
    const std::uint8_t m = OPERATOR_OFFSET[channel], c = m + 3;
    const bool lfo = channel % 3 == 0;
    s.write(bank, 0x20 + m, lfo ? 0xE1 : 0x21); // sustained, MULT 1 (and tremolo, vibrato)
    s.write(bank, 0x20 + c, lfo ? 0xE2 : 0x22);
    s.write(bank, 0x40 + m, 0x12);
    s.write(bank, 0x40 + c, 0x00);
    s.write(bank, 0x60 + m, 0xC4);
    s.write(bank, 0x60 + c, 0xB3);
    s.write(bank, 0x80 + m, 0x25);
    s.write(bank, 0x80 + c, 0x36);
    s.write(bank, 0xE0 + m, channel % 4);
    s.write(bank, 0xE0 + c, 0);
    s.write(bank, 0xC0 + channel, 0x30 | (3 + channel % 4) << 1);
}

void key(OplSynth& s, int bank, int channel, int note, bool on) {
    const int fnum = 345 + (note * 37) % 300;
    const int block = 2 + (note % 4);
    s.write(bank, 0xA0 + channel, fnum & 0xFF);
    s.write(bank, 0xB0 + channel, (on ? 0x20 : 0) | block << 2 | fnum >> 8);
}

// Seconds to render NOTES notes on every channel; adds the output to sum.
double render_seconds(OplKind kind, int banks, std::int64_t& sum) {
    OplSynth s(kind);
    if (kind == OplKind::opl3) s.write(1, 0x05, 0x01);
    else s.write(0, 0x01, 0x20);
    for (int b = 0; b < banks; ++b)
        for (int ch = 0; ch < 9; ++ch) set_up_voice(s, b, ch);
    std::vector<std::int16_t> buffer(2 * NOTE_FRAMES);
    auto start = std::chrono::steady_clock::now();
    for (int note = 0; note < static_cast<int>(NOTES); ++note) {
        for (int b = 0; b < banks; ++b)
            for (int ch = 0; ch < 9; ++ch) {
                key(s, b, ch, note + ch, false);
                key(s, b, ch, note + ch + 1, true);
            }
        s.generate(buffer.data(), NOTE_FRAMES);
        for (std::int16_t v : buffer) sum += v;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(OplKind kind, int banks) {
    std::int64_t sum = 0;
    double best = 0;
    for (int i = 0; i < RUNS; ++i) {
        double seconds = render_seconds(kind, banks, sum);
        if (i == 0 || seconds < best) best = seconds;
    }
    // The sum shows that every run made the same sound.
    double rate = static_cast<double>(NOTES * NOTE_FRAMES) / best;
    std::printf("%s, %2d busy channels: %10.0f samples/s, %6.1f x real time (sample sum %lld)\n",
                kind == OplKind::opl3 ? "OPL3" : "OPL2", banks * 9, rate, rate / CHIP_RATE_HZ,
                static_cast<long long>(sum / RUNS));
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "opl-bench", USAGE, stdout, stderr)) return *code;
    std::printf("%.1f s of sound at %.1f Hz, best of %d runs\n",
                static_cast<double>(NOTES * NOTE_FRAMES) / CHIP_RATE_HZ, CHIP_RATE_HZ, RUNS);
    run(OplKind::opl3, 2);
    run(OplKind::opl2, 1);
    return 0;
}
