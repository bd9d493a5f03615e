// The synthesis engine against facts of the OPL2 and OPL3: the ROMs, pitch,
// envelope rates, levels, waveforms, connections, rhythm, four-operator
// pairs and the output stage. Sounds are measured from the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "machine/opl/opl_synth.h"
#include "machine/opl/opl_tables.h"

namespace {

using machine::OplKind;
using machine::OplSynth;

constexpr double RATE_HZ = 1193182.0 / 24.0;
constexpr int MOD[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr int CAR[9] = {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};

struct Sound {
    std::vector<int> left, right;
};

// A chip with helpers to set up voices; an OPL3 starts in OPL3 mode (NEW = 1).
struct Chip {
    explicit Chip(OplKind kind, bool new_mode = true) : synth(kind) {
        if (kind == OplKind::opl3 && new_mode) synth.write(1, 0x05, 0x01);
        if (kind == OplKind::opl2) synth.write(0, 0x01, 0x20);
    }
    void w(int reg, int value, int bank = 0) {
        synth.write(bank, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
    }
    Sound render(std::size_t frames) {
        std::vector<std::int16_t> buffer(2 * frames);
        synth.generate(buffer.data(), frames);
        Sound s;
        for (std::size_t i = 0; i < frames; ++i) {
            s.left.push_back(buffer[2 * i]);
            s.right.push_back(buffer[2 * i + 1]);
        }
        return s;
    }
    std::vector<int> left(std::size_t frames) { return render(frames).left; }

    // Operator at register offset off: 0x20, 0x40, 0x60, 0x80 and 0xE0 values.
    void op(int off, int mode, int level, int attack_decay, int sustain_release, int wave = 0,
            int bank = 0) {
        w(0x20 + off, mode, bank);
        w(0x40 + off, level, bank);
        w(0x60 + off, attack_decay, bank);
        w(0x80 + off, sustain_release, bank);
        w(0xE0 + off, wave, bank);
    }
    void frequency(int ch, int fnum, int block, bool key, int bank = 0) {
        w(0xA0 + ch, fnum & 0xFF, bank);
        w(0xB0 + ch, (key ? 0x20 : 0) | block << 2 | fnum >> 8, bank);
    }
    // A lone carrier sine: connection additive, the modulator never attacks.
    void sine(int ch, int fnum, int block, int mult = 1, int level = 0, int bank = 0) {
        op(MOD[ch], 0x20, 0x3F, 0x00, 0x0F, 0, bank);
        op(CAR[ch], 0x20 | mult, level, 0xF0, 0x0F, 0, bank);
        w(0xC0 + ch, 0x31, bank);
        frequency(ch, fnum, block, true, bank);
    }

    OplSynth synth;
};

// Frequency from the rising zero crossings, placed between samples.
double measured_hz(const std::vector<int>& v, std::size_t from = 0, std::size_t to = 0) {
    if (to == 0) to = v.size();
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        double a = v[i - 1] + 0.5, b = v[i] + 0.5; // silence sits at 0 and -1
        if (a < 0 && b >= 0) {
            double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / (last - first) * RATE_HZ;
}

double rms(const std::vector<int>& v, std::size_t from = 0, std::size_t to = 0) {
    if (to == 0) to = v.size();
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

int peak(const std::vector<int>& v, std::size_t from = 0, std::size_t to = 0) {
    if (to == 0) to = v.size();
    int p = 0;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(v[i]));
    return p;
}

double db(double ratio) { return 20 * std::log10(ratio); }

// Amplitude of one frequency in a stretch of samples (a single DFT bin).
double tone_level(const std::vector<int>& v, double hz) {
    double re = 0, im = 0;
    const double w = 2 * std::numbers::pi * hz / RATE_HZ;
    for (std::size_t i = 0; i < v.size(); ++i) {
        re += v[i] * std::cos(w * static_cast<double>(i));
        im += v[i] * std::sin(w * static_cast<double>(i));
    }
    return 2 * std::hypot(re, im) / static_cast<double>(v.size());
}

bool silent(const std::vector<int>& v, std::size_t from = 0, std::size_t to = 0) {
    if (to == 0) to = v.size();
    for (std::size_t i = from; i < to; ++i)
        if (v[i] != 0 && v[i] != -1) return false;
    return true;
}

// Every sample within limit of silence. In rhythm mode the silent operators
// of channels 6, 7 and 8 are mixed in twice: down to 2 * (1 + 2 + 2) below 0.
bool quiet(const std::vector<int>& v, int limit) {
    return std::all_of(v.begin(), v.end(), [limit](int x) { return std::abs(x) <= limit; });
}

// --- the ROMs ---------------------------------------------------------------

TEST(OplTables, RomsHoldTheChipsLogSineAndExponentCurves) {
    for (int i = 0; i < 256; ++i) {
        double log_sine = -std::log2(std::sin((i + 0.5) * std::numbers::pi / 512)) * 256;
        double exponent = (std::exp2(i / 256.0) - 1) * 1024;
        EXPECT_EQ(machine::opl::LOG_SINE_ROM[i], std::lround(log_sine)) << i;
        EXPECT_EQ(machine::opl::EXP_ROM[i], std::lround(exponent)) << i;
    }
}

// --- phase generator --------------------------------------------------------

struct PitchCase {
    int fnum, block, mult;
    double multiple; // what MULT stands for
};

TEST(OplPitch, SineVoiceSoundsAtFnumTimesRateTimesTwoToTheBlockOverTwoToThe19) {
    const PitchCase cases[] = {
        {343, 4, 1, 1},  {343, 4, 2, 2},   {512, 3, 0, 0.5}, {700, 5, 1, 1},  {1023, 2, 3, 3},
        {600, 6, 1, 1},  {400, 2, 10, 10}, {400, 2, 11, 10}, {400, 2, 12, 12}, {400, 2, 13, 12},
        {200, 3, 14, 15}, {200, 3, 15, 15}, {96, 7, 1, 1},
    };
    for (OplKind kind : {OplKind::opl3, OplKind::opl2}) {
        for (const PitchCase& c : cases) {
            Chip chip(kind);
            chip.sine(0, c.fnum, c.block, c.mult);
            double expected = c.fnum * RATE_HZ * std::exp2(c.block - 1) / 524288.0 * c.multiple;
            double hz = measured_hz(chip.left(49716));
            EXPECT_NEAR(hz, expected, expected * 2e-5)
                << "fnum " << c.fnum << " block " << c.block << " mult " << c.mult;
        }
    }
    Chip chip(OplKind::opl3);
    chip.sine(0, 343, 4);
    EXPECT_NEAR(measured_hz(chip.left(4 * 49716)), 260.20, 0.005);
}

TEST(OplPitch, SecondBankChannelsOfAnOpl3HaveTheirOwnFrequency) {
    Chip chip(OplKind::opl3);
    chip.sine(4, 343, 4, 1, 0, 1);
    chip.sine(4, 600, 4);
    Sound s = chip.render(49716);
    std::vector<int> mixed = s.left;
    EXPECT_GT(tone_level(mixed, 343 * RATE_HZ * 8 / 524288), 3000);
    EXPECT_GT(tone_level(mixed, 600 * RATE_HZ * 8 / 524288), 3000);
}

// Vibrato: eight steps of 1024 samples from the chip's start, 0, +1/2, +1,
// +1/2, 0, -1/2, -1, -1/2 of the top three F-number bits, halved again at the
// shallow depth: at F-number 896, +7 (13.5 cents, "14") or +3 (5.8, "7").
TEST(OplPitch, VibratoStartsAtZeroRisesAndHasSevenOrFourteenCents) {
    for (bool deep : {false, true}) {
        Chip chip(OplKind::opl3);
        chip.w(0xBD, deep ? 0x40 : 0x00);
        chip.sine(0, 896, 6);
        chip.w(0x20 + CAR[0], 0x61); // vibrato, sustained, MULT 1
        std::vector<int> v = chip.left(8192 * 2);
        const double nominal = 896 * RATE_HZ * 32 / 524288;
        const int deep_delta[8] = {0, 3, 7, 3, 0, -3, -7, -3};
        const int shallow_delta[8] = {0, 1, 3, 1, 0, -1, -3, -1};
        for (int step = 0; step < 8; ++step) {
            const int delta = deep ? deep_delta[step] : shallow_delta[step];
            const double expected = 1200 * std::log2((896.0 + delta) / 896.0);
            double hz = measured_hz(v, 8192 + step * 1024 + 8, 8192 + step * 1024 + 1016);
            EXPECT_NEAR(1200 * std::log2(hz / nominal), expected, 0.4)
                << "deep " << deep << " step " << step;
        }
    }
}

// --- envelope generator -----------------------------------------------------

// The attack multiplies the attenuation by 7/8 (AR 13) or 3/4 (AR 14) less one
// step, once a sample at these rates, from the sample after the key-on's own;
// the levels match the chip's.
TEST(OplEnvelope, FastAttacksFollowTheChipsCurveFromSilence) {
    Chip chip(OplKind::opl3);
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x20, 0x00, 0xE0, 0x0F);
    chip.w(0xC0, 0x31);
    chip.frequency(0, 256, 0, true);
    const int expected_ar14[] = {511, 383, 287, 215, 161, 120, 89, 66, 49, 36,
                                 26,  19,  14,  10,  7,   5,   3,  2,  1,  0};
    for (int level : expected_ar14) {
        chip.render(1);
        EXPECT_EQ(chip.synth.envelope_level(0, 1), level);
    }
    chip.frequency(0, 256, 0, false);
    chip.w(0x80 + CAR[0], 0x0F); // release at rate 60: four steps a sample
    chip.render(129);
    ASSERT_EQ(chip.synth.envelope_level(0, 1), 511);
    chip.w(0x60 + CAR[0], 0xD0);
    chip.frequency(0, 256, 0, true);
    chip.render(1);
    ASSERT_EQ(chip.synth.envelope_level(0, 1), 511);
    int level = 511;
    for (int i = 0; i < 10; ++i) {
        chip.render(1);
        level = level - level / 8 - 1;
        EXPECT_EQ(chip.synth.envelope_level(0, 1), level) << i;
    }
}

// A key-on during the release attacks from where the envelope is. Neither
// the key-off's sample nor the key-on's makes a step.
TEST(OplEnvelope, KeyOnDuringReleaseAttacksFromThePresentLevel) {
    Chip chip(OplKind::opl3);
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x20, 0x00, 0xF0, 0x0D); // release rate 52: one step a sample
    chip.w(0xC0, 0x31);
    chip.frequency(0, 256, 0, true);
    chip.render(10);
    chip.frequency(0, 256, 0, false);
    chip.render(61);
    ASSERT_EQ(chip.synth.envelope_level(0, 1), 60);
    chip.w(0x60 + CAR[0], 0xE0);
    chip.frequency(0, 256, 0, true);
    for (int level : {60, 44, 32, 23, 17, 12, 8, 5, 3, 2, 1, 0}) {
        chip.render(1);
        EXPECT_EQ(chip.synth.envelope_level(0, 1), level);
    }
}

// Samples from key-on until the envelope has gone from silence to full level
// (attack) or from full level to sustain level 15, 93 dB (decay).
int attack_samples(int ar, int block, bool ksr) {
    Chip chip(OplKind::opl3);
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x20 | (ksr ? 0x10 : 0), 0x00, ar << 4, 0xFF);
    chip.w(0xC0, 0x31);
    chip.frequency(0, 512, block, true);
    for (int n = 1; n < 4'000'000; ++n) {
        chip.render(1);
        if (chip.synth.envelope_level(0, 1) == 0) return n;
    }
    return -1;
}

int decay_samples(int dr, int block, bool ksr) {
    Chip chip(OplKind::opl3);
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x20 | (ksr ? 0x10 : 0), 0x00, 0xF0 | dr, 0xFF);
    chip.w(0xC0, 0x31);
    chip.frequency(0, 512, block, true);
    for (int n = 1; n < 40'000'000; n += 16) {
        chip.render(16);
        if (chip.synth.envelope_level(0, 1) >= 496) return n;
    }
    return -1;
}

// The effective rate is 4R + key-scale offset (block * 2 + F-number bit 9,
// over 4 without KSR). Its top bits hi give one envelope step per 2^(13 - hi)
// samples, its low bits lo speed that by (4 + lo) / 4. The attack takes 35
// steps from silence; the data sheet gives 2826.24 ms at AR 1 on a 3.6 MHz
// chip (50 kHz), 0.5 % less than that, and halves the time per rate step.
TEST(OplEnvelope, AttackAndDecayTimesFollowTheRateTable) {
    struct Case {
        int rate, block;
        bool ksr;
    };
    const Case cases[] = {{4, 0, false}, {6, 0, false}, {6, 7, false}, {6, 7, true},
                          {8, 3, true},  {9, 5, false}, {11, 1, true}};
    for (const Case& c : cases) {
        const int key_scale = c.ksr ? c.block * 2 + 1 : (c.block * 2 + 1) >> 2;
        const int rate = 4 * c.rate + key_scale;
        const int hi = rate >> 2, lo = rate & 3;
        const double samples_per_step = std::exp2(13 - hi) * 4.0 / (4 + lo);
        EXPECT_NEAR(attack_samples(c.rate, c.block, c.ksr), 35 * samples_per_step,
                    samples_per_step * 2)
            << "AR " << c.rate << " block " << c.block << " ksr " << c.ksr;
        EXPECT_NEAR(decay_samples(c.rate, c.block, c.ksr), 496 * samples_per_step,
                    samples_per_step * 2 + 16)
            << "DR " << c.rate << " block " << c.block << " ksr " << c.ksr;
    }
    const double data_sheet_ar4_samples = 2826.24e-3 / 8 * 50000;
    EXPECT_NEAR(attack_samples(4, 0, false), data_sheet_ar4_samples, data_sheet_ar4_samples * 0.03);
}

TEST(OplEnvelope, NoteSelectPicksFnumBit8ForTheKeyScale) {
    // F-number 0x100: bit 8 set, bit 9 clear; block 0, KSR on.
    auto decay_with = [](bool nts) {
        Chip chip(OplKind::opl3);
        chip.w(0x08, nts ? 0x40 : 0x00);
        chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
        chip.op(CAR[0], 0x30, 0x00, 0xF8, 0xFF);
        chip.w(0xC0, 0x31);
        chip.frequency(0, 0x100, 0, true);
        chip.render(1); // the key-on's sample: AR 15 is at full level at once
        int n = 0;
        while (chip.synth.envelope_level(0, 1) < 496) {
            chip.render(1);
            ++n;
        }
        return n;
    };
    // Rate 32 (hi 8): 32 samples a step; rate 33: 32 * 4/5.
    EXPECT_NEAR(decay_with(false), 496 * 32, 64);
    EXPECT_NEAR(decay_with(true), 496 * 32 * 4 / 5, 64);
}

TEST(OplEnvelope, AttackRateZeroNeverSoundsAndFifteenIsInstant) {
    Chip chip(OplKind::opl3);
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x3F, 0x00, 0x00, 0x0F);
    chip.w(0xC0, 0x30);
    chip.frequency(0, 1023, 7, true); // key-scale offset 15 cannot make rate 0 move
    EXPECT_TRUE(silent(chip.left(20000)));
    chip.frequency(0, 1023, 7, false);
    chip.render(1); // a key-off and key-on in one sample would be no change
    chip.w(0x60 + CAR[0], 0xF0);
    chip.frequency(0, 1023, 7, true);
    chip.render(1);
    EXPECT_EQ(chip.synth.envelope_level(0, 1), 0);
}

// Key-off: the envelope falls at the release rate; the output is silent from
// 384 steps (72 dB) and the envelope rests at 511. A square wave shows the
// last audible step whatever the phase.
TEST(OplEnvelope, ReleaseFallsToSilenceAtTheReleaseRate) {
    for (int rr : {5, 8, 11, 15}) {
        Chip chip(OplKind::opl3);
        chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
        chip.op(CAR[0], 0x20, 0x00, 0xF0, rr, 6);
        chip.w(0xC0, 0x30);
        chip.frequency(0, 512, 4, true);
        ASSERT_GT(peak(chip.left(1000)), 4000);
        chip.frequency(0, 512, 4, false);
        // Block 4 and F-number bit 9 give a key-scale offset of 2 without KSR.
        const int rate = std::min(63, 4 * rr + 2), hi = rate >> 2, lo = rate & 3;
        const double per_step = hi == 15 ? 0.25 : std::exp2(13 - hi) * 4 / (4 + lo);
        const auto audible = static_cast<std::size_t>(384 * per_step);
        const auto margin = static_cast<std::size_t>(6 * per_step) + 4;
        std::vector<int> v = chip.left(static_cast<std::size_t>(511 * per_step) + 2 * margin);
        EXPECT_FALSE(silent(v, audible - margin, audible - margin / 2)) << "RR " << rr;
        EXPECT_TRUE(silent(v, audible + margin)) << "RR " << rr;
        EXPECT_EQ(chip.synth.envelope_level(0, 1), 511) << "RR " << rr;
    }
}

TEST(OplEnvelope, PercussiveToneDecaysAtReleaseRateWhileKeyed) {
    // EG type 0: after reaching sustain level the envelope keeps falling.
    for (bool sustained : {true, false}) {
        Chip chip(OplKind::opl3);
        chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
        chip.op(CAR[0], sustained ? 0x20 : 0x00, 0x00, 0xFA, 0x2A);
        chip.w(0xC0, 0x31);
        chip.frequency(0, 512, 4, true);
        chip.render(20000);
        if (sustained) {
            EXPECT_EQ(chip.synth.envelope_level(0, 1) >> 4, 2);
        } else {
            EXPECT_EQ(chip.synth.envelope_level(0, 1), 511);
        }
    }
}

TEST(OplEnvelope, SustainLevelStepsAreThreeDecibelsAnd15Is93) {
    for (int sl : {0, 1, 4, 7, 15}) {
        Chip chip(OplKind::opl3);
        chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
        chip.op(CAR[0], 0x21, 0x00, 0xFC, sl << 4 | 0x0F);
        chip.w(0xC0, 0x31);
        chip.frequency(0, 512, 4, true);
        chip.render(20000);
        EXPECT_EQ(chip.synth.envelope_level(0, 1), (sl == 15 ? 31 : sl) * 16) << "SL " << sl;
        if (sl < 7) {
            double level = db(rms(chip.left(4000)) / (4084 / std::sqrt(2.0)));
            EXPECT_NEAR(level, -3.0 * sl, 0.15) << "SL " << sl;
        }
    }
}

// --- levels -----------------------------------------------------------------

TEST(OplLevel, TotalLevelAttenuatesInSteps75Hundredths) {
    Chip reference(OplKind::opl3);
    reference.sine(0, 400, 4);
    const double full = rms(reference.left(20000));
    EXPECT_NEAR(peak(reference.left(2000)), 4084, 2);
    for (int tl : {1, 4, 8, 16, 24, 40, 63}) {
        Chip chip(OplKind::opl3);
        chip.sine(0, 400, 4, 1, tl);
        // Small outputs lose up to one unit to the exponent stage's shift.
        EXPECT_NEAR(db(rms(chip.left(20000)) / full), -0.75 * tl, tl < 40 ? 0.1 : 0.15)
            << "TL " << tl;
    }
}

TEST(OplLevel, KeyScaleLevelAttenuatesHighNotesBy3OneAndAHalfOr6DbAnOctave) {
    // F-number 0x3C0 (top bits 15) at block b: 6 dB/octave gives 42 - 6 (7 - b) dB.
    struct Case {
        int ksl, block;
        double db;
    };
    const Case cases[] = {{0, 7, 0},    {1, 7, 21},  {2, 7, 10.5}, {3, 7, 42}, {1, 4, 12},
                          {3, 5, 30},   {1, 1, 3},   {3, 0, 0},    {2, 3, 4.5}};
    for (const Case& c : cases) {
        Chip plain(OplKind::opl3), scaled(OplKind::opl3);
        plain.sine(0, 0x3C0, c.block, 0);
        scaled.sine(0, 0x3C0, c.block, 0, c.ksl << 6);
        double attenuation = db(rms(plain.left(20000)) / rms(scaled.left(20000)));
        EXPECT_NEAR(attenuation, c.db, 0.1) << "KSL " << c.ksl << " block " << c.block;
    }
}

TEST(OplLevel, TremoloSwingsFiveOrOneDecibelsOver13440Samples) {
    for (bool deep : {false, true}) {
        Chip chip(OplKind::opl3);
        chip.w(0xBD, deep ? 0x80 : 0x00);
        chip.sine(0, 512, 6);
        chip.w(0x20 + CAR[0], 0xA1);
        std::vector<int> v = chip.left(13440 * 2);
        std::vector<int> block_peaks;
        for (std::size_t b = 0; b + 64 <= v.size(); b += 64)
            block_peaks.push_back(peak(v, b, b + 64));
        const auto [low, high] = std::minmax_element(block_peaks.begin(), block_peaks.end());
        EXPECT_NEAR(db(static_cast<double>(*high) / *low), deep ? 4.875 : 1.125, 0.15);
        // Loudest at the start (the LFO starts at zero), again one period later.
        EXPECT_EQ(block_peaks[0], *high);
        EXPECT_EQ(block_peaks[13440 / 64], *high);
        EXPECT_EQ(block_peaks[13440 / 64 / 2], *low);
    }
}

// --- operators and connections ---------------------------------------------

TEST(OplOperator, SilentOperatorGivesMinusOneInItsNegativeHalf) {
    Chip chip(OplKind::opl3);
    EXPECT_TRUE(std::ranges::all_of(chip.left(1000), [](int v) { return v == 0; }));
    // A note keyed off at once: silent, but the phases run on.
    chip.sine(0, 512, 4);
    chip.w(0xC0, 0x30); // the carrier alone
    chip.frequency(0, 512, 4, false);
    chip.render(200);
    std::vector<int> v = chip.left(4000);
    ASSERT_TRUE(silent(v));
    auto minus = std::count(v.begin(), v.end(), -1);
    EXPECT_NEAR(static_cast<double>(minus) / static_cast<double>(v.size()), 0.5, 0.02);
}

TEST(OplOperator, FeedbackAddsHarmonicsStepByStep) {
    const double f = 256 * RATE_HZ * 8 / 524288;
    double previous = -1;
    for (int fb = 0; fb <= 7; ++fb) {
        Chip chip(OplKind::opl3);
        chip.op(MOD[0], 0x21, 0x00, 0xF0, 0x0F);
        chip.op(CAR[0], 0x20, 0x3F, 0x00, 0x0F);
        chip.w(0xC0, 0x31 | fb << 1);
        chip.frequency(0, 256, 4, true);
        std::vector<int> v = chip.left(49716);
        double harmonics = tone_level(v, 2 * f) + tone_level(v, 3 * f);
        double fundamental = tone_level(v, f);
        double ratio = harmonics / fundamental;
        if (fb == 0) {
            EXPECT_LT(ratio, 0.01);
        }
        if (fb >= 1 && fb <= 5) {
            EXPECT_GT(ratio, previous) << "FB " << fb;
        }
        if (fb >= 5) {
            EXPECT_GT(ratio, 0.3) << "FB " << fb;
        }
        previous = ratio;
    }
}

TEST(OplOperator, ConnectionModulatesTheCarrierOrAddsBoth) {
    // Modulator at MULT 1 and TL 37 (a modulation index of about 1 radian),
    // carrier at MULT 3.
    const double f = 256 * RATE_HZ * 8 / 524288;
    for (bool additive : {false, true}) {
        for (bool carrier_on : {false, true}) {
            Chip chip(OplKind::opl3);
            chip.op(MOD[0], 0x21, 37, 0xF0, 0x0F);
            chip.op(CAR[0], 0x23, carrier_on ? 0x00 : 0x3F, 0xF0, 0x0F);
            chip.w(0xC0, 0x30 | (additive ? 1 : 0));
            chip.frequency(0, 256, 4, true);
            std::vector<int> v = chip.left(49716);
            const double at_f = tone_level(v, f), at_3f = tone_level(v, 3 * f);
            SCOPED_TRACE(std::string(additive ? "additive" : "fm") + (carrier_on ? " on" : " off"));
            if (additive) {
                // Both sines as they are.
                EXPECT_NEAR(at_f, 4084 * std::pow(10, -27.75 / 20), 8);
                EXPECT_NEAR(at_3f, carrier_on ? 4084 : 0, 40);
            } else if (carrier_on) {
                // Sidebands at 3f +- f (J1(1) = 0.44), the carrier down to J0(1) = 0.77.
                EXPECT_NEAR(tone_level(v, 2 * f), 0.44 * 4084, 200);
                EXPECT_NEAR(tone_level(v, 4 * f), 0.44 * 4084, 200);
                EXPECT_NEAR(at_3f, 0.77 * 4084, 200);
            } else {
                EXPECT_LT(peak(v), 40); // the modulator is not heard
            }
        }
    }
}

// The OPL2's carrier takes its modulator's output one sample later than the
// OPL3's. The carrier's phase stands still (F-number 3, block 0, MULT 1/2),
// so its sample depends on the modulation alone; the modulator runs wild on
// full feedback. Kept under 512, the OPL2's DAC passes the samples unchanged.
TEST(OplOperator, Opl2CarrierHearsItsModulatorOneSampleLater) {
    auto voice = [](Chip& chip) {
        chip.op(MOD[0], 0x2F, 0x00, 0xF0, 0x0F);
        chip.op(CAR[0], 0x20, 24, 0xF0, 0x0F);
        chip.w(0xC0, 0x3E);
        chip.frequency(0, 3, 0, true);
    };
    Chip opl2(OplKind::opl2), opl3(OplKind::opl3);
    voice(opl2);
    voice(opl3);
    std::vector<int> a = opl2.left(3000), b = opl3.left(3000);
    // From the second sample on: the key-on's own is silent on both.
    int changes = 0;
    for (std::size_t i = 2; i < a.size(); ++i) {
        ASSERT_EQ(a[i], b[i - 1]) << i;
        changes += b[i] != b[i - 1];
    }
    EXPECT_GT(changes, 1500);
}

// --- waveforms --------------------------------------------------------------

// One cycle in eighths: P mostly positive, N mostly negative, Z silent.
std::string wave_shape(OplKind kind, bool new_mode, bool enable, int wave) {
    Chip chip(kind, new_mode);
    if (kind == OplKind::opl2 && !enable) chip.w(0x01, 0x00);
    // F-number 64, block 1: one cycle every 8192 samples.
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x21, 0x00, 0xF0, 0x0F, wave);
    chip.w(0xC0, 0x30);
    chip.frequency(0, 64, 1, true);
    std::vector<int> v = chip.left(8192);
    std::string shape;
    for (int e = 0; e < 8; ++e) {
        int pos = 0, neg = 0;
        for (int i = e * 1024 + 16; i < (e + 1) * 1024 - 16; ++i) {
            pos += v[i] > 0;
            neg += v[i] < -1;
        }
        shape += pos > 980 ? 'P' : neg > 980 ? 'N' : (pos == 0 && neg == 0) ? 'Z' : '?';
    }
    return shape;
}

TEST(OplWaveform, EightWaveformsOnAnOpl3InOpl3Mode) {
    const char* shapes[8] = {"PPPPNNNN", "PPPPZZZZ", "PPPPPPPP", "PPZZPPZZ",
                             "PPNNZZZZ", "PPPPZZZZ", "PPPPNNNN", "PPPZZNNN"};
    for (int w = 0; w < 8; ++w) EXPECT_EQ(wave_shape(OplKind::opl3, true, true, w), shapes[w]) << w;

    // What tells 5 from 1, 6 and 7 from 0: dips, flat tops, the exponential fall.
    auto cycle = [](int wave) {
        Chip chip(OplKind::opl3);
        chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
        chip.op(CAR[0], 0x21, 0x00, 0xF0, 0x0F, wave);
        chip.w(0xC0, 0x30);
        chip.frequency(0, 64, 1, true);
        chip.render(1); // the key-on's sample, before the envelope reaches the output
        return chip.left(8192);
    };
    std::vector<int> w1 = cycle(1), w5 = cycle(5), w6 = cycle(6), w7 = cycle(7);
    EXPECT_GT(w1[2048], 4000);
    EXPECT_LT(w5[2048], 100); // double speed: back to zero at a quarter cycle
    EXPECT_GT(w5[1024], 4000);
    EXPECT_TRUE(std::all_of(w6.begin(), w6.end(), [](int v) { return std::abs(v) >= 4084; }));
    EXPECT_GT(w7[0], 4000);
    EXPECT_LT(w7[2048], 100);
    EXPECT_LT(w7[8191], -4000);
}

TEST(OplWaveform, Opl3WithoutNewModeOffersOnlyTheFirstFour) {
    EXPECT_EQ(wave_shape(OplKind::opl3, false, true, 4), "PPPPNNNN"); // 4 & 3 = sine
    EXPECT_EQ(wave_shape(OplKind::opl3, false, true, 5), "PPPPZZZZ");
    EXPECT_EQ(wave_shape(OplKind::opl3, false, true, 7), "PPZZPPZZ");
    EXPECT_EQ(wave_shape(OplKind::opl3, false, true, 2), "PPPPPPPP");
}

TEST(OplWaveform, Opl2WaveformsNeedTheEnableBit) {
    EXPECT_EQ(wave_shape(OplKind::opl2, true, false, 1), "PPPPNNNN");
    EXPECT_EQ(wave_shape(OplKind::opl2, true, false, 3), "PPPPNNNN");
    EXPECT_EQ(wave_shape(OplKind::opl2, true, true, 1), "PPPPZZZZ");
    EXPECT_EQ(wave_shape(OplKind::opl2, true, true, 2), "PPPPPPPP");
    EXPECT_EQ(wave_shape(OplKind::opl2, true, true, 3), "PPZZPPZZ");
    EXPECT_EQ(wave_shape(OplKind::opl2, true, true, 6), "PPPPPPPP"); // 6 & 3 = 2

    // Clearing the enable bit turns every operator back to the sine.
    Chip chip(OplKind::opl2);
    chip.op(MOD[0], 0x20, 0x3F, 0x00, 0x0F);
    chip.op(CAR[0], 0x21, 0x00, 0xF0, 0x0F, 2);
    chip.w(0xC0, 0x30);
    chip.frequency(0, 64, 1, true);
    std::vector<int> abs_sine = chip.left(8192);
    chip.w(0x01, 0x00);
    std::vector<int> sine = chip.left(8192);
    EXPECT_GE(*std::min_element(abs_sine.begin(), abs_sine.end()), -1);
    EXPECT_LT(*std::min_element(sine.begin(), sine.end()), -4000);
}

// --- output stage -----------------------------------------------------------

TEST(OplOutput, Opl3StereoBitsRouteChannelsToTheirSides) {
    struct Case {
        bool new_mode;
        int bits;
        bool left, right;
    };
    const Case cases[] = {{true, 0x10, true, false}, {true, 0x20, false, true},
                          {true, 0x30, true, true},  {true, 0x00, false, false},
                          {true, 0xC0, false, false}, {false, 0x00, true, true},
                          {false, 0x10, true, true}};
    for (const Case& c : cases) {
        for (int bank : {0, 1}) {
            Chip chip(OplKind::opl3, c.new_mode);
            chip.sine(2, 400, 4, 1, 0, bank);
            chip.w(0xC2, c.bits | 0x01, bank);
            Sound s = chip.render(4000);
            EXPECT_EQ(peak(s.left) > 4000, c.left) << "bits " << c.bits << " bank " << bank;
            EXPECT_EQ(peak(s.right) > 4000, c.right) << "bits " << c.bits << " bank " << bank;
            if (!c.left) {
                EXPECT_TRUE(silent(s.left));
            }
            if (!c.right) {
                EXPECT_TRUE(silent(s.right));
            }
        }
    }
}

TEST(OplOutput, Opl2PlaysTheSameOnBothSidesThroughItsFloatingPointDac) {
    Chip chip(OplKind::opl2);
    for (int ch = 0; ch < 9; ++ch) {
        chip.sine(ch, 300 + 40 * ch, 4);
        chip.w(0xC0 + ch, 0x01 | (ch % 2 ? 0x10 : 0x20));
    }
    Sound s = chip.render(20000);
    EXPECT_EQ(s.left, s.right);
    // 10 bits of mantissa: a sample of 2^(9+k) or more has k low bits clear.
    int loud = 0;
    for (int v : s.left) {
        int a = std::abs(v), k = 0;
        while (k < 6 && (v >> k < -512 || v >> k > 511)) ++k;
        EXPECT_EQ(v % (1 << k), 0) << v;
        loud += a >= 4096;
    }
    EXPECT_GT(loud, 1000);

    // The OPL3 keeps every bit of the same sum.
    Chip opl3(OplKind::opl3);
    for (int ch = 0; ch < 9; ++ch) opl3.sine(ch, 300 + 40 * ch, 4);
    // Its right output: the left takes channels 6 to 8 a sample late.
    std::vector<int> exact = opl3.render(20000).right;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        int k = 0;
        while (k < 6 && (exact[i] >> k < -512 || exact[i] >> k > 511)) ++k;
        const int step = 1 << k;
        ASSERT_LE(std::abs(exact[i] - s.left[i]), step) << i;
    }
}

// The OPL3 takes its left output part-way through a sample's operator slots:
// an operator past that point (the carriers of channels 6..8, all of the
// second bank) reaches the left a sample after the right.
TEST(OplOutput, Opl3LeftTakesEachOperatorAtItsSlot) {
    struct Case {
        int bank, channel;
        bool modulator_late, carrier_late;
    };
    const Case cases[] = {{0, 0, false, false}, {0, 5, false, false}, {0, 6, false, true},
                          {0, 7, false, true},  {0, 8, false, true},  {1, 0, true, true}};
    for (const Case& c : cases) {
        for (int loud = 0; loud < 2; ++loud) {
            Chip chip(OplKind::opl3);
            // Additive: the loud operator alone is heard; the other never
            // attacks, in a waveform that is then 0 throughout.
            chip.op(MOD[c.channel], 0x21, 0x00, loud == 0 ? 0xF0 : 0x00, 0x0F, loud, c.bank);
            chip.op(CAR[c.channel], 0x23, 0x00, loud == 1 ? 0xF0 : 0x00, 0x0F, 1 - loud, c.bank);
            chip.w(0xC0 + c.channel, 0x31, c.bank);
            chip.frequency(c.channel, 300, 4, true, c.bank);
            Sound s = chip.render(2000);
            const bool late = loud == 0 ? c.modulator_late : c.carrier_late;
            SCOPED_TRACE("bank " + std::to_string(c.bank) + " channel " +
                         std::to_string(c.channel) + " operator " + std::to_string(loud));
            ASSERT_GT(peak(s.right), 4000);
            for (std::size_t i = 1; i < s.left.size(); ++i)
                ASSERT_EQ(s.left[i], late ? s.right[i - 1] : s.right[i]) << i;
        }
    }
}

TEST(OplOutput, LoudSumsClipAtSixteenBits) {
    Chip chip(OplKind::opl3);
    for (int bank : {0, 1})
        for (int ch = 0; ch < 9; ++ch) {
            chip.op(MOD[ch], 0x20, 0x00, 0xF0, 0x0F, 6, bank);
            chip.op(CAR[ch], 0x20, 0x00, 0xF0, 0x0F, 6, bank);
            chip.w(0xC0 + ch, 0x31, bank);
            chip.frequency(ch, 256, 4, true, bank);
        }
    std::vector<int> v = chip.left(2000);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 32767);
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -32768);
}

// --- rhythm -----------------------------------------------------------------

// The percussion set of channels 6, 7 and 8 in rhythm mode, one drum keyed.
struct RhythmKit : Chip {
    RhythmKit() : Chip(OplKind::opl3) {
        op(MOD[6], 0x00, 0x0B, 0xA8, 0x4C); // bass drum
        op(CAR[6], 0x00, 0x00, 0xD6, 0x4F);
        w(0xC6, 0x30);
        op(MOD[7], 0x01, 0x00, 0xF7, 0xB5); // hi-hat
        op(CAR[7], 0x0C, 0x00, 0xF8, 0xB5); // snare drum
        w(0xC7, 0x30);
        op(MOD[8], 0x04, 0x00, 0xF7, 0xB5); // tom-tom
        op(CAR[8], 0x01, 0x00, 0xF5, 0xB5); // top cymbal
        w(0xC8, 0x30);
        frequency(6, 0x200, 2, false);
        frequency(7, 0x300, 3, false);
        frequency(8, 0x1C0, 3, false);
        w(0xBD, 0x20);
    }
};

TEST(OplRhythm, EachInstrumentSoundsAloneWhenKeyed) {
    const char* names[5] = {"hi-hat", "top cymbal", "tom-tom", "snare", "bass drum"};
    for (int bit = 0; bit < 5; ++bit) {
        RhythmKit kit;
        EXPECT_TRUE(quiet(kit.left(2000), 10));
        kit.w(0xBD, 0x20 | 1 << bit);
        std::vector<int> v = kit.left(4000);
        EXPECT_GT(rms(v), 500) << names[bit];
        kit.w(0xBD, 0x20);
        kit.render(200000);
        EXPECT_TRUE(quiet(kit.left(2000), 10)) << names[bit];
    }
    // Without rhythm mode the drum bits key nothing and channels 6..8 are melodic.
    RhythmKit kit;
    kit.w(0xBD, 0x1F);
    EXPECT_TRUE(quiet(kit.left(4000), 3));
}

TEST(OplRhythm, HiHatAndSnareFollowTheNoiseGenerator) {
    // With F-number 0 no phase moves: what still changes is noise.
    for (int bit : {0, 1, 3}) {
        RhythmKit kit;
        kit.frequency(6, 0, 0, false);
        kit.frequency(7, 0, 0, false);
        kit.frequency(8, 0, 0, false);
        kit.w(0x60 + MOD[7], 0xF0);
        kit.w(0x60 + CAR[7], 0xF0);
        kit.w(0x60 + CAR[8], 0xF0);
        kit.w(0xBD, 0x20 | 1 << bit);
        kit.render(2); // the key-on's sample and the one the left output is late by
        std::vector<int> v = kit.left(4000);
        auto distinct = std::set<int>(v.begin(), v.end()).size();
        if (bit == 1) {
            EXPECT_EQ(distinct, 1u) << "top cymbal without phase is steady";
        } else {
            EXPECT_GE(distinct, 2u) << bit;
        }
        if (bit != 1) {
            auto changes = 0;
            for (std::size_t i = 1; i < v.size(); ++i) changes += v[i] != v[i - 1];
            EXPECT_GT(changes, 1000) << bit;
        }
    }
}

TEST(OplRhythm, TopCymbalTakesPartOfItsPhaseFromChannel7) {
    auto cymbal = [](int channel7_fnum) {
        RhythmKit kit;
        kit.frequency(7, channel7_fnum, 3, false);
        kit.w(0xBD, 0x22);
        return kit.left(4000);
    };
    EXPECT_NE(cymbal(0x300), cymbal(0x123));
}

TEST(OplRhythm, BassDrumAndTomAreTonalAndMixedTwice) {
    RhythmKit kit;
    kit.op(MOD[8], 0x21, 0x00, 0xF0, 0x0F);
    kit.frequency(8, 0x200, 4, false);
    kit.w(0xBD, 0x24);
    const double tom_hz = 0x200 * RATE_HZ * 8 / 524288;
    EXPECT_NEAR(tone_level(kit.left(49716), tom_hz), 2 * 4084, 80);

    // Bass drum, additive: the carrier alone, unmodulated; the modulator is not heard.
    RhythmKit drum;
    drum.op(MOD[6], 0x21, 0x00, 0xF0, 0x0F);
    drum.op(CAR[6], 0x23, 0x00, 0xF0, 0x0F);
    drum.w(0xC6, 0x31);
    drum.frequency(6, 0x200, 4, false);
    drum.w(0xBD, 0x30);
    std::vector<int> v = drum.left(49716);
    EXPECT_NEAR(tone_level(v, 3 * tom_hz), 2 * 4084, 80);
    EXPECT_LT(tone_level(v, tom_hz), 40);
}

// The chip doubles the rhythm channels' outputs as it adds them, by the mode
// of the sample it adds them in; so what the last sample still brings to the
// left (channel 8's carrier, then the top cymbal) follows a change of mode.
TEST(OplRhythm, ModeChangeDoublesOrHalvesWhatTheLeftStillHasToTake) {
    Chip chip(OplKind::opl3);
    chip.op(MOD[7], 0x00, 0x3F, 0x00, 0x0F, 1); // hi-hat, snare: never heard
    chip.op(CAR[7], 0x00, 0x3F, 0x00, 0x0F, 1);
    chip.op(MOD[8], 0x00, 0x3F, 0x00, 0x0F, 1); // tom-tom: never heard
    chip.op(CAR[8], 0x21, 0x00, 0xF0, 0x0F, 0); // channel 8's carrier, then the cymbal
    chip.w(0xC8, 0x30);
    chip.frequency(8, 300, 4, true);
    Sound melodic = chip.render(500);
    chip.w(0xBD, 0x20);
    Sound rhythm = chip.render(500);
    chip.w(0xBD, 0x00);
    Sound after = chip.render(10);
    ASSERT_GT(peak(melodic.right), 4000);
    ASSERT_NE(melodic.right.back(), 0);
    EXPECT_EQ(rhythm.left[0], 2 * melodic.right.back());
    EXPECT_EQ(rhythm.left[1], rhythm.right[0]);
    EXPECT_EQ(after.left[0], rhythm.right.back() / 2);
    EXPECT_EQ(after.left[1], after.right[0]);
}

// --- four operators ---------------------------------------------------------

TEST(OplFourOperator, PairsPlayTheFourConnectionsOfTheFirstChannelsNote) {
    // Operators 1..4 = channel 0 modulator, carrier, channel 3 modulator, carrier.
    const int offsets[4] = {MOD[0], CAR[0], MOD[3], CAR[3]};
    // Which operators reach the output for C0 connection bits (channel 0, channel 3).
    const bool heard[4][4] = {
        {false, false, false, true}, // 0 0: 1 > 2 > 3 > 4
        {true, false, false, true},  // 1 0: 1 + (2 > 3 > 4)
        {false, true, false, true},  // 0 1: (1 > 2) + (3 > 4)
        {true, false, true, true},   // 1 1: 1 + (2 > 3) + 4
    };
    for (int connection = 0; connection < 4; ++connection) {
        for (int loud = 0; loud < 4; ++loud) {
            Chip chip(OplKind::opl3);
            chip.w(0x04, 0x01, 1);
            for (int k = 0; k < 4; ++k)
                chip.op(offsets[k], 0x20 | (k + 1), k == loud ? 0x00 : 0x3F, 0xF0, 0x0F);
            chip.w(0xC0, 0x30 | (connection & 1));
            chip.w(0xC3, 0x30 | (connection >> 1));
            chip.frequency(3, 700, 6, false); // the second channel's note is not used
            chip.frequency(0, 256, 4, true);
            std::vector<int> v = chip.left(20000);
            const double f = 256 * RATE_HZ * 8 / 524288 * (loud + 1);
            SCOPED_TRACE("connection " + std::to_string(connection) + " operator " +
                         std::to_string(loud + 1));
            if (heard[connection][loud]) {
                EXPECT_NEAR(tone_level(v, f), 4084, 80);
            } else {
                EXPECT_LT(peak(v), 200);
            }
        }
    }
}

// 0x104 pairs channels whatever NEW is; NEW decides whether a key-on of the
// first channel keys the second as well.
TEST(OplFourOperator, PairFormsByItsBitAndKeysBothChannelsInOpl3Mode) {
    struct Case {
        bool new_mode, paired, heard;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        Chip chip(OplKind::opl3, c.new_mode);
        // Channel 3: a carrier sine, keyed off (connection 1 in a pair: 3 and
        // 4 both heard; channel 0's operators never attack).
        chip.sine(3, 512, 4);
        chip.frequency(3, 512, 4, false);
        chip.w(0x04, c.paired ? 0x01 : 0x00, 1);
        chip.w(0xC0, 0x30);
        chip.frequency(0, 512, 4, true);
        EXPECT_EQ(peak(chip.left(4000)) > 4000, c.heard)
            << "NEW " << c.new_mode << " paired " << c.paired;
    }
}

// A second-bank channel takes its own registers with NEW clear too, and
// plays on both sides then.
TEST(OplFourOperator, SecondBankIsItsOwnWithoutNewMode) {
    Chip chip(OplKind::opl3, false);
    chip.sine(4, 400, 4);
    chip.sine(4, 600, 5, 1, 0, 1);
    Sound s = chip.render(49716);
    const double low = 400 * RATE_HZ * 8 / 524288, high = 600 * RATE_HZ * 16 / 524288;
    EXPECT_NEAR(tone_level(s.right, low), 4084, 80);
    EXPECT_NEAR(tone_level(s.right, high), 4084, 80);
    EXPECT_NEAR(tone_level(s.left, high), 4084, 80);
}

// --- snapshots --------------------------------------------------------------

// A copy of the engine is the whole chip: run on, the copy and the original
// give the same samples, and neither disturbs the other.
TEST(OplSnapshot, CopyMidSoundRunsOnAsTheOriginal) {
    for (OplKind kind : {OplKind::opl2, OplKind::opl3}) {
        auto busy = [kind] {
            Chip chip(kind);
            for (int ch = 0; ch < 9; ++ch) {
                chip.op(MOD[ch], 0xE1, 0x10, 0xF4, 0x35, ch % 4);
                chip.op(CAR[ch], 0xA1, 0x00, 0xD3, 0x46, (ch + 1) % 4);
                chip.w(0xC0 + ch, 0x30 | (ch % 8) << 1 | (ch & 1));
                chip.frequency(ch, 300 + 37 * ch, 4, true);
                if (kind == OplKind::opl3) chip.sine(ch, 500 + 23 * ch, 3, 2, 0x10, 1);
            }
            chip.w(0x04, 0x09, 1);
            chip.w(0xBD, 0xE0 | 0x1F);
            chip.render(3000);
            return chip;
        };
        Chip chip = busy();
        chip.w(0xB1, 0x00); // a key-off in the same sample as the copy
        Chip copy = chip;
        const Sound a = chip.render(5000);
        const Sound b = copy.render(5000);
        SCOPED_TRACE(kind == OplKind::opl2 ? "OPL2" : "OPL3");
        EXPECT_FALSE(silent(a.left));
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
        // Writes to the copy stay out of the original, which runs on as one
        // that was never copied.
        copy.w(0xBD, 0x00);
        Chip never_copied = busy();
        never_copied.w(0xB1, 0x00);
        never_copied.render(5000);
        const Sound c = chip.render(3000);
        EXPECT_NE(copy.render(3000).left, c.left);
        EXPECT_EQ(never_copied.render(3000).left, c.left);
    }
}

} // namespace
