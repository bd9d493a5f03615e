#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "host/common/resampler.h"

namespace {

using host::Resampler;

constexpr double CHIP_HZ = 1193182.0 / 24.0;

// Stereo sine: left at amplitude, right at half of it.
std::vector<std::int16_t> sine(double hz, double rate_hz, std::size_t frames, double amplitude) {
    std::vector<std::int16_t> v(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double s = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz);
        v[2 * i] = static_cast<std::int16_t>(std::lround(s));
        v[2 * i + 1] = static_cast<std::int16_t>(std::lround(s / 2));
    }
    return v;
}

std::vector<std::int16_t> resample(Resampler r, const std::vector<std::int16_t>& in) {
    std::vector<std::int16_t> out;
    r.process(in, out);
    r.flush(out);
    return out;
}

// RMS of one channel, leaving out the edges.
double rms(const std::vector<std::int16_t>& v, int channel) {
    const std::size_t frames = v.size() / 2, edge = frames / 10;
    double sum = 0;
    for (std::size_t i = edge; i < frames - edge; ++i) sum += std::pow(v[2 * i + channel], 2);
    return std::sqrt(sum / static_cast<double>(frames - 2 * edge));
}

double measured_hz(const std::vector<std::int16_t>& v, double rate_hz) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 2 * 200; i + 2 < v.size() - 400; i += 2) {
        double a = v[i], b = v[i + 2];
        if (a < 0 && b >= 0) {
            double t = static_cast<double>(i / 2) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return (crossings - 1) / (last - first) * rate_hz;
}

TEST(Resampler, SinePassesAtItsFrequencyAndLevel) {
    for (std::uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
        for (double hz : {440.0, 1000.0, 6000.0}) {
            auto in = sine(hz, CHIP_HZ, 49716, 12000);
            auto out = resample(Resampler::from_chip(rate), in);
            EXPECT_NEAR(measured_hz(out, rate), hz, hz * 1e-5) << rate << " Hz out";
            EXPECT_NEAR(rms(out, 0) / rms(in, 0), 1.0, 0.01) << rate << " Hz out, " << hz;
            EXPECT_NEAR(rms(out, 1) / rms(in, 1), 1.0, 0.01) << rate << " Hz out, " << hz;
        }
    }
}

TEST(Resampler, PassbandReachesEightyEightPercentOfTheNyquistFrequency) {
    auto in = sine(18000, CHIP_HZ, 49716, 12000);
    auto out = resample(Resampler::from_chip(44100), in);
    EXPECT_NEAR(20 * std::log10(rms(out, 0) / rms(in, 0)), 0.0, 0.1);
}

TEST(Resampler, SoundAboveTheNewNyquistFrequencyIsRemoved) {
    struct Case {
        std::uint32_t rate;
        double hz;
    };
    for (const Case& c : {Case{44100, 22500}, Case{44100, 24000}, Case{22050, 11500},
                          Case{22050, 18000}, Case{8000, 5000}}) {
        auto in = sine(c.hz, CHIP_HZ, 49716, 12000);
        auto out = resample(Resampler::from_chip(c.rate), in);
        EXPECT_LT(20 * std::log10((rms(out, 0) + 0.5) / rms(in, 0)), -75)
            << c.hz << " Hz into " << c.rate;
    }
}

// The level of one frequency in a channel, by a Blackman-Harris windowed
// DFT bin: its sidelobes (-92 dB) and the long window keep a tone's leakage
// and the 16-bit noise far below what is measured.
double level(const std::vector<std::int16_t>& v, int channel, double hz, double rate_hz) {
    const std::size_t frames = v.size() / 2, skip = frames / 8, n = frames - 2 * skip;
    double re = 0, im = 0, weight = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                         0.01168 * std::cos(3 * x);
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz;
        const double s = w * v[2 * (skip + i) + static_cast<std::size_t>(channel)];
        re += s * std::cos(phase);
        im -= s * std::sin(phase);
        weight += w;
    }
    return 2 * std::hypot(re, im) / weight;
}

// Today's figures, held: the passband's worst deviation from unity gain up to
// 88 % of the lower Nyquist frequency, and the loudest image or alias that a
// tone leaves (tones above the new Nyquist frequency fold back; going up, a
// tone's mirror about the chip's Nyquist frequency would appear).
TEST(Resampler, PassbandAndImagesStayAtTheirMeasuredFigures) {
    struct Case {
        std::uint32_t rate;
        double max_passband_db; // worst |gain| in the passband
        double max_image_db;    // loudest image, from a tone at full level
    };
    constexpr double AMPLITUDE = 16000;
    // Measured: 0.000140, 0.000135, 0.000171, 0.000197 dB; -124.5, -91.9, -92.5, -104.0 dB.
    for (const Case& c : {Case{22050, 0.0002, -124}, Case{44100, 0.0002, -91.5},
                          Case{48000, 0.0002, -92}, Case{96000, 0.00025, -103.5}}) {
        const double nyquist_out = c.rate / 2.0, nyquist_in = CHIP_HZ / 2;
        const double pass_edge = 0.88 * std::min(nyquist_out, nyquist_in);
        double worst_pass = 0, worst_image = -300;
        for (int i = 1; i <= 12; ++i) {
            const double hz = pass_edge * i / 12.0;
            const auto out = resample(Resampler::from_chip(c.rate), sine(hz, CHIP_HZ, 49716, AMPLITUDE));
            worst_pass = std::max(worst_pass,
                                  std::fabs(20 * std::log10(level(out, 0, hz, c.rate) / AMPLITUDE)));
            if (c.rate > CHIP_HZ) {
                const double image = CHIP_HZ - hz;
                worst_image = std::max(worst_image,
                                       20 * std::log10(level(out, 0, image, c.rate) / AMPLITUDE));
            }
        }
        if (c.rate < CHIP_HZ) {
            // From the stopband's edge to the chip's Nyquist frequency.
            for (int i = 0; i <= 12; ++i) {
                const double hz = nyquist_out + (nyquist_in - nyquist_out) * i / 12.0;
                const double alias = c.rate - hz;
                const auto out = resample(Resampler::from_chip(c.rate), sine(hz, CHIP_HZ, 49716, AMPLITUDE));
                worst_image = std::max(worst_image,
                                       20 * std::log10(level(out, 0, std::fabs(alias), c.rate) / AMPLITUDE));
            }
        }
        EXPECT_LE(worst_pass, c.max_passband_db) << c.rate;
        EXPECT_LE(worst_image, c.max_image_db) << c.rate;
    }
}

TEST(Resampler, SameOutputHoweverTheInputIsCut) {
    auto in = sine(1234.5, CHIP_HZ, 30000, 20000);
    for (std::size_t i = 0; i < in.size(); i += 7) in[i] = static_cast<std::int16_t>(in[i] ^ 0x155);
    const auto whole = resample(Resampler::from_chip(44100), in);
    Resampler r = Resampler::from_chip(44100);
    std::vector<std::int16_t> pieces;
    std::size_t at = 0, size = 1;
    while (at < 30000) {
        std::size_t n = std::min(size, 30000 - at);
        r.process(in.data() + 2 * at, n, pieces);
        at += n;
        size = size * 3 % 4099 + 1;
    }
    r.flush(pieces);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(resample(Resampler::from_chip(44100), in), whole);
}

// Triangles of several periods and noise near full scale, in integers only
// (the same input wherever the test runs), so that every tap and the
// rounding of every output matter.
std::vector<std::int16_t> busy_stereo(std::size_t frames) {
    auto triangle = [](std::size_t i, std::int32_t period, std::int32_t amplitude) {
        const auto phase = static_cast<std::int32_t>(i % static_cast<std::size_t>(period));
        const std::int32_t up = phase < period / 2 ? phase : period - phase;
        return (4 * up - period) * amplitude / period;
    };
    std::vector<std::int16_t> v(2 * frames);
    std::uint32_t noise = 777;
    for (std::size_t i = 0; i < frames; ++i) {
        noise = noise * 1103515245u + 12345u;
        const auto hiss = static_cast<std::int32_t>(noise >> 16 & 0xFFF) - 2048;
        const std::int32_t l = triangle(i, 113, 14000) + triangle(i, 9, 9000) + hiss;
        const std::int32_t r = triangle(i, 1000 + static_cast<std::int32_t>(i / 500 % 700), 16000) +
                               triangle(i, 4, 12000) + hiss;
        v[2 * i] = static_cast<std::int16_t>(std::clamp(l, -32768, 32767));
        v[2 * i + 1] = static_cast<std::int16_t>(std::clamp(r, -32768, 32767));
    }
    return v;
}

std::uint64_t fnv1a(const std::vector<std::int16_t>& v) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::int16_t s : v)
        for (int b = 0; b < 2; ++b) {
            h ^= static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> (8 * b));
            h *= 0x100000001B3ull;
        }
    return h;
}

// The renders' files (and the page's, which must equal them) stay as they
// were: these are the hashes of what the resampler gave when it summed one
// tap at a time, for rates up and down, from the chip's rate and from others.
TEST(Resampler, OutputStaysByteForByteAsItWas) {
    struct Case {
        std::uint64_t in_num, in_den;
        std::uint32_t out_hz;
        std::uint64_t hash;
    };
    for (const Case& c : {Case{1193182, 24, 8000, 0x1c35200e162489da},
                          Case{1193182, 24, 11025, 0xd753cab741b5c34b},
                          Case{1193182, 24, 44100, 0xcb1ac83fdc182780},
                          Case{1193182, 24, 48000, 0xece70c39311f1edf},
                          Case{1193182, 24, 96000, 0x80e9a4ecf1112b02},
                          Case{1193182, 24, 384000, 0x3b392dc2849e013b},
                          Case{3579545, 72, 44100, 0x65be251180298fb8},
                          Case{14318180, 288, 48000, 0xccd26e2cbba7354b},
                          Case{44100, 1, 48000, 0xe4608e06838a7d94},
                          Case{48000, 1, 8000, 0xd5f01cba5665bb14}}) {
        const double in_hz = static_cast<double>(c.in_num) / static_cast<double>(c.in_den);
        const auto in = busy_stereo(static_cast<std::size_t>(in_hz * 1.5));
        Resampler r(c.in_num, c.in_den, c.out_hz);
        std::vector<std::int16_t> out;
        // In uneven pieces, as a render hands them over.
        for (std::size_t at = 0, n = 1; at < in.size() / 2; at += n, n = n * 7 % 5003 + 1)
            r.process(in.data() + 2 * at, std::min(n, in.size() / 2 - at), out);
        r.flush(out);
        EXPECT_EQ(fnv1a(out), c.hash) << c.in_num << "/" << c.in_den << " Hz to " << c.out_hz;
    }
}

// A resampler started again at input frame n (a seek) puts out what an
// unbroken one puts out after n frames, from its next frame on: exactly, given
// the reach of input before n; from the reach past n on, given nothing.
TEST(Resampler, ARestartGoesOnAsTheUnbrokenStreamDoes) {
    const std::size_t frames = 60000;
    const auto in = busy_stereo(frames);
    for (const std::uint32_t rate : {8000u, 44100u, 48000u, 96000u, 384000u}) {
        Resampler whole = Resampler::from_chip(rate);
        const auto unbroken = resample(whole, in);
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{37}, std::size_t{31234}}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz from frame " + std::to_string(n));
            Resampler before_n = Resampler::from_chip(rate);
            std::vector<std::int16_t> ignored;
            before_n.process(in.data(), n, ignored);
            const std::size_t next = before_n.frames_out();
            const std::size_t reach = before_n.reach_frames();
            const std::size_t known = std::min(n, reach);
            for (const bool with_lead_in : {true, false}) {
                Resampler restarted = Resampler::from_chip(rate);
                restarted.restart_at(n, with_lead_in ? in.data() + 2 * (n - known) : nullptr,
                                     with_lead_in ? known : 0);
                EXPECT_EQ(restarted.frames_out(), next);
                std::vector<std::int16_t> out;
                restarted.process(in.data() + 2 * n, frames - n, out);
                restarted.flush(out);
                ASSERT_EQ(out.size() + 2 * next, unbroken.size());
                // Without the lead-in, outputs that reach back before n differ.
                std::size_t exact_from = 0;
                if (!with_lead_in && n > 0) {
                    Resampler at_reach = Resampler::from_chip(rate);
                    at_reach.process(in.data(), std::min(frames, n + reach), ignored);
                    exact_from = 2 * (at_reach.frames_out() - next);
                }
                EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(exact_from), out.end(),
                                       unbroken.begin() + static_cast<std::ptrdiff_t>(2 * next +
                                                                                       exact_from)))
                    << (with_lead_in ? "with" : "without") << " the frames before";
            }
        }
    }
}

TEST(Resampler, OutputLastsAsLongAsTheInput) {
    for (std::uint32_t rate : {8000u, 44100u, 48000u, 192000u}) {
        Resampler r = Resampler::from_chip(rate);
        std::vector<std::int16_t> in(2 * 49716, 0), out;
        r.process(in, out);
        r.flush(out);
        // Output k stands at input time k * 1193182 / (24 * rate): those before 49716.
        const std::uint64_t expected = (49716ull * 24 * rate + 1193182 - 1) / 1193182;
        EXPECT_EQ(out.size() / 2, expected) << rate;
        EXPECT_EQ(r.frames_out(), expected);
    }
}

TEST(Resampler, EqualRatesPassThroughAndBadRatesGiveNothing) {
    auto in = sine(1000, 48000, 1000, 9000);
    EXPECT_EQ(resample(Resampler(48000, 1, 48000), in), in);
    for (std::uint32_t bad : {0u, 100u, 1000000u}) {
        Resampler r = Resampler::from_chip(bad);
        EXPECT_FALSE(r.valid());
        EXPECT_TRUE(resample(r, in).empty());
    }
    EXPECT_FALSE(Resampler(0, 1, 44100).valid());
}

} // namespace
