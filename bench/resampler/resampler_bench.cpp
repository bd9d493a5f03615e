// Speed of the resampler alone: two minutes of busy stereo at the chip's
// rate converted to the usual output rates, fed in blocks as the renders
// feed it. Each figure is the best of three runs; a hash of the output shows
// that a faster resampler still gives the same bytes.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "host/common/cli.h"
#include "host/common/resampler.h"

namespace {

using host::Resampler;

constexpr char USAGE[] =
    "usage: resampler-bench\n"
    "Prints how many seconds of chip-rate stereo the resampler converts per second\n"
    "of CPU to 22050, 44100, 48000 and 96000 Hz, with a hash of each output.\n";

constexpr double CHIP_RATE_HZ = 1193182.0 / 24.0;
constexpr int SECONDS = 120;
constexpr int RUNS = 3;
constexpr std::size_t BLOCK_FRAMES = 4096; // as the renders hand it over

// Chords, a sweep and a little noise: every tap of the filter sees sound.
std::vector<std::int16_t> busy_stereo(std::size_t frames) {
    std::vector<std::int16_t> v(2 * frames);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / CHIP_RATE_HZ;
        const double sweep = std::sin(2 * std::numbers::pi * (100 + 400 * t) * t);
        noise = noise * 1103515245u + 12345u;
        const double hiss = static_cast<double>(noise >> 16 & 0x3FF) - 512;
        const double l = 9000 * std::sin(2 * std::numbers::pi * 440 * t) + 6000 * sweep + hiss;
        const double r = 9000 * std::sin(2 * std::numbers::pi * 659.25 * t) - 6000 * sweep + hiss;
        v[2 * i] = static_cast<std::int16_t>(std::lround(l));
        v[2 * i + 1] = static_cast<std::int16_t>(std::lround(r));
    }
    return v;
}

std::uint64_t fnv1a(const std::vector<std::int16_t>& v, std::uint64_t h) {
    for (std::int16_t s : v)
        for (int b = 0; b < 2; ++b) {
            h ^= static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> (8 * b));
            h *= 0x100000001B3ull;
        }
    return h;
}

// Seconds to convert the input; the output's hash in hash.
double convert_seconds(const std::vector<std::int16_t>& in, std::uint32_t rate_hz,
                       std::uint64_t& hash) {
    Resampler r = Resampler::from_chip(rate_hz);
    std::vector<std::int16_t> out;
    hash = 0xCBF29CE484222325ull;
    const std::size_t frames = in.size() / 2;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < frames; at += BLOCK_FRAMES) {
        out.clear();
        r.process(in.data() + 2 * at, std::min(BLOCK_FRAMES, frames - at), out);
        hash = fnv1a(out, hash);
    }
    out.clear();
    r.flush(out);
    hash = fnv1a(out, hash);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "resampler-bench", USAGE, stdout, stderr))
        return *code;
    const auto in = busy_stereo(static_cast<std::size_t>(SECONDS * CHIP_RATE_HZ));
    std::printf("%d s of stereo at %.1f Hz, best of %d runs\n", SECONDS, CHIP_RATE_HZ, RUNS);
    for (std::uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
        double best = 0;
        std::uint64_t hash = 0;
        for (int i = 0; i < RUNS; ++i) {
            const double seconds = convert_seconds(in, rate, hash);
            if (i == 0 || seconds < best) best = seconds;
        }
        std::printf("to %6u Hz: %6.0f s of sound per second of CPU (output hash %016llx)\n", rate,
                    SECONDS / best, static_cast<unsigned long long>(hash));
    }
    return 0;
}
