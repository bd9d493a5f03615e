// The FM engine walked through its register map by generated streams
// (opl_stream_gen.h): every register of both banks, every mode bit flipped
// with sound present, every channel and four-operator pair in every
// connection, writes in the same sample as key changes. No reference render
// exists for these streams, so each expectation is derived from the chip's
// register semantics: what a register leaves alone, that voices on separate
// channels add up whatever the global modes do, the order of the operator
// slots against the points where the two outputs are taken, and which writes
// the chip latches when they are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/machine/opl/opl_stream_gen.h"

namespace {

using machine::OplKind;
using oplgen::CAR;
using oplgen::MOD;
using oplgen::put;
using oplgen::Rng;
using oplgen::Stereo;
using oplgen::Stream;

std::string name(int bank, int reg) {
    char s[8];
    std::snprintf(s, sizeof s, "%X%02X", bank, reg);
    return s;
}

bool any_clipped(const Stereo& s) {
    for (const auto* side : {&s.left, &s.right})
        for (std::int32_t v : *side)
            if (v >= 32767 || v <= -32768) return true;
    return false;
}

// --- every register of both banks -------------------------------------------

// All 18 channels hold additive notes (both operators heard) with tremolo and
// vibrato on the carriers and key-scaled rates on the modulators; a key-off
// follows at 5000 samples and a key-on at 7000, so rates, levels and note
// select are all heard after a write at 3000.
constexpr std::uint32_t WALK_AT = 3000, KEY_OFF_AT = 5000, KEY_ON_AT = 7000, WALK_FRAMES = 9000;

struct Walk {
    Stream base;
    std::array<std::array<int, 256>, 2> value{}; // what each register holds at WALK_AT

    OplKind kind;

    explicit Walk(OplKind kind_) : kind(kind_) {
        auto w = [&](std::uint32_t at, int bank, int reg, int v) {
            put(base, at, bank, reg, v);
            if (at <= WALK_AT) value[bank][reg] = v;
        };
        if (kind == OplKind::opl3) w(0, 1, 0x05, 0x01);
        else w(0, 0, 0x01, 0x20);
        const int channels = kind == OplKind::opl3 ? 18 : 9;
        for (int ch = 0; ch < channels; ++ch) {
            const int b = ch / 9, i = ch % 9;
            w(0, b, 0x20 + MOD[i], 0x31);
            w(0, b, 0x20 + CAR[i], 0xE1);
            for (int off : {MOD[i], CAR[i]}) {
                w(0, b, 0x40 + off, 0x20);
                w(0, b, 0x60 + off, 0xF6);
                w(0, b, 0x80 + off, 0x26);
                w(0, b, 0xE0 + off, 0x01);
            }
            w(0, b, 0xC0 + i, 0x31);
            // F-number bit 9 set and bit 8 clear: note select changes the key scale.
            const int fnum = 0x200 + 17 * ch;
            w(0, b, 0xA0 + i, fnum & 0xFF);
            w(0, b, 0xB0 + i, 0x20 | 4 << 2 | fnum >> 8);
            w(KEY_OFF_AT, b, 0xB0 + i, 4 << 2 | fnum >> 8);
            w(KEY_ON_AT, b, 0xB0 + i, 0x20 | 4 << 2 | fnum >> 8);
        }
        oplgen::sort_by_sample(base);
    }

    // A write that changes what the register holds in a way that is heard
    // wherever the register is decoded.
    Stereo with(int bank, int reg, int flip) const {
        Stream s = base;
        put(s, WALK_AT, bank, reg, value[bank][reg] ^ flip);
        oplgen::sort_by_sample(s);
        return oplgen::render(s, WALK_FRAMES, kind);
    }
    Stereo with(int bank, int reg) const {
        static constexpr std::array<std::uint8_t, 16> FLIP_BY_GROUP = {
            // 00    10    20    30    40    50    60    70
            0xFF, 0xFF, 0x01, 0x01, 0x04, 0x04, 0x11, 0x11,
            // 80    90    A0    B0    C0    D0    E0    F0
            0x01, 0x01, 0x10, 0x04, 0x01, 0x01, 0x01, 0x01};
        int flip = FLIP_BY_GROUP[reg >> 4];
        if (reg == 0x01) flip = 0x20;
        if (reg == 0x04 && bank == 1) flip = 0x3F;
        if (reg == 0x05) flip = 0x01;
        if (reg == 0x08) flip = 0x40;
        if (reg == 0xBD) flip = 0xC0;
        return with(bank, reg, flip);
    }
};

// Whether a register is decoded into sound (the map in opl_synth.h): the
// operator groups at offsets 00-05, 08-0D, 10-15; A0-A8, B0-B8, C0-C8; the
// first bank's 08 and BD (and 01 on an OPL2); the second bank's 04. The
// second bank's 05 (NEW) is decoded but only latched by later writes: by
// itself it changes nothing.
bool heard(OplKind kind, int bank, int reg) {
    if (kind == OplKind::opl2 && bank == 1) return false;
    const int group = reg & 0xE0;
    if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
        const int off = reg & 0x1F;
        return off < 0x16 && (off & 7) < 6;
    }
    if ((reg & 0xF0) == 0xA0 || (reg & 0xF0) == 0xC0) return (reg & 0x0F) < 9;
    if ((reg & 0xF0) == 0xB0) return (reg & 0x0F) < 9 || (reg == 0xBD && bank == 0);
    if (bank == 0) return reg == 0x08 || (reg == 0x01 && kind == OplKind::opl2);
    return reg == 0x04;
}

TEST(OplRegisterWalk, EveryRegisterOfBothBanksIsHeardOrLeftAlone) {
    for (OplKind kind : {OplKind::opl3, OplKind::opl2}) {
        const Walk walk(kind);
        const Stereo base = oplgen::render(walk.base, WALK_FRAMES, kind);
        ASSERT_FALSE(any_clipped(base));
        for (int bank = 0; bank < 2; ++bank) {
            for (int reg = 0; reg < 256; ++reg) {
                const Stereo s = walk.with(bank, reg);
                SCOPED_TRACE((kind == OplKind::opl3 ? "OPL3 " : "OPL2 ") + name(bank, reg));
                if (heard(kind, bank, reg)) {
                    EXPECT_NE(s, base);
                } else {
                    EXPECT_EQ(s, base);
                }
            }
        }
    }
    // The OPL3 has no composite sine mode: 08's bit 7 keys nothing.
    const Walk walk(OplKind::opl3);
    EXPECT_EQ(walk.with(0, 0x08, 0x80), oplgen::render(walk.base, WALK_FRAMES));
}

// --- voices add up whatever the modes do -------------------------------------

// The shared part: the global mode bits (0x08, 0xBD, 0x104, 0x105) flipped
// at random points of a grid that the voices' key changes land on too, and,
// with rhythm, the drums on channels 6-8 with rhythm mode turned on and off.
Stream shared_part(std::uint32_t seed, std::uint32_t frames, bool rhythm) {
    Rng r{seed * 747796405u + 7};
    Stream s;
    put(s, 0, 1, 0x05, 0x01);
    if (rhythm) {
        for (int ch = 6; ch < 9; ++ch) oplgen::voice(s, 0, ch, ch == 6 ? 0 : 1, seed + 100 + ch);
        oplgen::note(s, 0, 6, 0x150, 3, false);
        oplgen::note(s, 0, 7, 0x2A0, 4, false);
        oplgen::note(s, 0, 8, 0x1C0, 4, false);
    }
    for (std::uint32_t at = 250; at < frames; at += 250) {
        switch (r.below(rhythm ? 7 : 5)) {
        case 0: put(s, at, 1, 0x05, r.below(2)); break;
        case 1: put(s, at, 1, 0x04, r.below(64)); break;
        case 2: put(s, at, 0, 0x08, r.below(2) << 6); break;
        case 3: put(s, at, 0, 0xBD, r.below(4) << 6 | (rhythm ? 0x20 : 0)); break;
        case 4: break;
        default: put(s, at, 0, 0xBD, r.below(4) << 6 | r.below(2) << 5 | r.below(32)); break;
        }
    }
    return s;
}

// One voice group: a pair's two channels (first, first + 3) or one channel,
// programmed in some connection, then played: key-ons and key-offs on either
// channel, note changes, connection and output-bit flips, level, rate and
// waveform rewrites with sound present.
Stream group_part(std::uint32_t seed, std::uint32_t frames, std::vector<int> channels) {
    Rng r{seed * 2891336453u + 3};
    Stream s;
    for (int ch : channels) oplgen::voice(s, 0, ch, r.below(2), seed * 31 + ch % 9);
    for (std::uint32_t at = 0; at < frames; at += 250) {
        const int ch = channels[r.below(static_cast<int>(channels.size()))];
        const int b = ch / 9, i = ch % 9;
        switch (r.below(6)) {
        case 0:
        case 1: oplgen::note(s, at, ch, 0x100 + r.below(0x300), 2 + r.below(4), r.below(3) != 0); break;
        case 2: put(s, at, b, 0xC0 + i, r.below(4) << 4 | r.below(8) << 1 | r.below(2)); break;
        case 3: put(s, at, b, 0x40 + (r.below(2) ? CAR[i] : MOD[i]), 0x18 + r.below(16)); break;
        case 4: put(s, at, b, 0x80 + (r.below(2) ? CAR[i] : MOD[i]), r.below(256)); break;
        default: put(s, at, b, 0xE0 + (r.below(2) ? CAR[i] : MOD[i]), r.below(8)); break;
        }
    }
    return s;
}

Stereo operator+(Stereo a, const Stereo& b) {
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        a.left[i] += b.left[i];
        a.right[i] += b.right[i];
    }
    return a;
}

Stereo scaled(Stereo a, int k) {
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        a.left[i] *= k;
        a.right[i] *= k;
    }
    return a;
}

// Channels share nothing but time: the chip's output is the sum of its
// voices', with a pair's two channels as one voice, in every connection,
// whatever NEW, the pairs' bits, note select, the LFO depths and rhythm mode
// do meanwhile, and wherever in the sample order their operators' slots lie.
TEST(OplRegisterWalk, VoicesAddUpWhateverTheModesDo) {
    constexpr std::uint32_t FRAMES = 30000;
    for (bool rhythm : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (rhythm ? " rhythm" : ""));
            std::vector<std::vector<int>> groups = {{0, 3}, {1, 4}, {2, 5}, {9, 12},
                                                    {10, 13}, {11, 14}, {15}, {16}, {17}};
            if (!rhythm) groups.insert(groups.end(), {{6}, {7}, {8}});
            const Stream shared = shared_part(seed, FRAMES, rhythm);
            const Stereo alone = oplgen::render(shared, FRAMES);
            Stream all = shared;
            Stereo sum = scaled(alone, -static_cast<int>(groups.size() - 1));
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const Stream part = group_part(seed * 100 + static_cast<std::uint32_t>(g), FRAMES,
                                               groups[g]);
                sum = sum + oplgen::render(oplgen::merged(shared, part), FRAMES);
                all = oplgen::merged(all, part);
            }
            const Stereo together = oplgen::render(all, FRAMES);
            ASSERT_FALSE(any_clipped(together));
            EXPECT_EQ(together.left, sum.left);
            EXPECT_EQ(together.right, sum.right);
            // Rendered in any pieces, the same.
            for (std::size_t piece : {1u, 5u, 64u, 100u})
                EXPECT_EQ(oplgen::render(all, FRAMES, OplKind::opl3, piece), together) << piece;
        }
    }
}

// --- slot order --------------------------------------------------------------

// The left output is taken after slot 14 of the 36, the right after slot 32.
// The first bank's channels 0-5 and pairs lie before both points; the second
// bank's lie after the left's, so they reach the left a sample later and the
// right at once. Channels 6-8 have their modulators before the left's point
// and their carriers after it; 15-17 the same about the right's: so 15-17's
// right is 6-8's left, and their left 6-8's right a sample late.
TEST(OplRegisterWalk, SecondBankIsTheFirstWithTheOutputsAtTheirSlots) {
    constexpr std::uint32_t FRAMES = 12000;
    struct Case {
        std::vector<int> first_bank;
        int pairs; // 0x104 bits for the first bank's pairs
    };
    std::vector<Case> cases;
    for (int c = 0; c < 9; ++c) cases.push_back({{c}, 0});
    for (int c = 0; c < 3; ++c) cases.push_back({{c, c + 3}, 1 << c});
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            std::vector<bool> c0_written(FRAMES, false);
            auto play = [&](int bank) {
                Stream s;
                put(s, 0, 1, 0x05, 0x01);
                put(s, 0, 1, 0x04, c.pairs << (3 * bank));
                std::vector<int> channels;
                for (int ch : c.first_bank) channels.push_back(ch + 9 * bank);
                // The seed picks the first connections: all four of a pair in four seeds.
                Stream part = group_part(seed, FRAMES, channels);
                for (oplgen::Write& w : part) {
                    if ((w.reg & 0xF0) != 0xC0 || w.sample != 0) continue;
                    const int second = (w.reg & 0x0F) >= 3 && c.pairs ? 1 : 0;
                    w.value = static_cast<std::uint8_t>((w.value & ~1) | ((seed >> second) & 1));
                }
                for (oplgen::Write& w : part) {
                    if ((w.reg & 0xF0) != 0xC0) continue;
                    c0_written[w.sample] = true;
                    // Held across the sides, 6-8 and 15-17 need both outputs.
                    if (c.first_bank[0] >= 6) w.value |= 0x30;
                }
                return oplgen::render(oplgen::merged(s, part), FRAMES);
            };
            const Stereo first = play(0), second = play(1);
            SCOPED_TRACE("channel " + std::to_string(c.first_bank[0]) +
                         (c.pairs ? " pair" : "") + " seed " + std::to_string(seed));
            ASSERT_NE(first.left, std::vector<std::int32_t>(FRAMES, 0));
            const bool split = c.first_bank[0] >= 6;
            const std::vector<std::int32_t>& second_right = second.right;
            const std::vector<std::int32_t>& first_on_right = split ? first.left : first.right;
            EXPECT_EQ(second_right, first_on_right);
            // Where C0 changed the routing or the output bits, the late
            // side takes the sample before's outputs the new way: that
            // sample is the chip's own and has no counterpart.
            const std::vector<std::int32_t>& first_late = split ? first.right : first.left;
            EXPECT_EQ(second.left[0], 0);
            std::size_t compared = 0;
            for (std::size_t n = 1; n < FRAMES; ++n) {
                if (c0_written[n]) continue;
                ASSERT_EQ(second.left[n], first_late[n - 1]) << n;
                ++compared;
            }
            EXPECT_GT(compared, FRAMES * 9 / 10);
        }
    }
}

// --- writes in one sample ----------------------------------------------------

// Writes that land in one sample take effect together before it: their
// order does not matter, except where a write latches what another left
// (NEW for C0 and E0, 0x104 for A0/B0, note select for A0/B0).
TEST(OplRegisterWalk, WritesInOneSampleTakeEffectTogether) {
    constexpr std::uint32_t FRAMES = 6000;
    // A voice set up in the sample of its key-on, then a key-off with level
    // and rate changes, every register once a sample: in reverse order (the
    // key changes first), the same.
    for (int ch = 0; ch < 18; ++ch) {
        Stream s;
        put(s, 0, 1, 0x05, 0x01);
        Stream part;
        oplgen::voice(part, 1000, ch, ch & 1, static_cast<std::uint32_t>(ch));
        oplgen::note(part, 1000, ch, 0x2C5, 4, true);
        oplgen::note(part, 3000, ch, 0x2C5, 4, false);
        put(part, 3000, ch / 9, 0x40 + CAR[ch % 9], 0x10);
        put(part, 3000, ch / 9, 0x80 + MOD[ch % 9], 0x2A);
        Stream reversed = part;
        std::reverse(reversed.begin(), reversed.end());
        oplgen::sort_by_sample(reversed);
        const Stereo a = oplgen::render(oplgen::merged(s, part), FRAMES);
        EXPECT_EQ(a, oplgen::render(oplgen::merged(s, reversed), FRAMES)) << ch;
        EXPECT_NE(a.left, std::vector<std::int32_t>(FRAMES, 0)) << ch;
    }

    // Order-bound writes, each given with a stream that must sound the same
    // by what the chip latches.
    struct Case {
        const char* what;
        Stream given, same;
    };
    auto setup = [](Stream s, bool new_mode) {
        Stream head;
        if (new_mode) put(head, 0, 1, 0x05, 0x01);
        oplgen::voice(head, 0, 1, 0, 5, 0x10);
        oplgen::voice(head, 0, 4, 1, 6, 0x20);
        put(head, 0, 0, 0x20 + MOD[1], 0x31); // key-scaled rates: note select is heard
        put(head, 0, 0, 0x20 + CAR[1], 0x31);
        oplgen::note(head, 100, 4, 0x1A0, 5, true);
        oplgen::sort_by_sample(head);
        return oplgen::merged(head, s);
    };
    auto key = [](int ch, int fnum, bool on) {
        Stream s;
        oplgen::note(s, 500, ch, fnum, 4, on);
        return s;
    };
    auto cat = [](Stream a, const Stream& b) {
        a.insert(a.end(), b.begin(), b.end());
        oplgen::sort_by_sample(a);
        return a;
    };
    auto one = [](int bank, int reg, int value, std::uint32_t at = 500) {
        Stream s;
        put(s, at, bank, reg, value);
        return s;
    };
    const Stream key1 = key(1, 0x255, true);
    const std::vector<Case> cases = {
        {"C0 before NEW: both sides",
         setup(cat(cat(one(0, 0xC1, 0x11), one(1, 0x05, 1)), key1), false),
         setup(cat(cat(one(1, 0x05, 1), one(0, 0xC1, 0x31)), key1), false)},
        {"E0 before NEW: waveform & 3",
         setup(cat(cat(one(0, 0xE4, 6), one(1, 0x05, 1)), key1), false),
         setup(cat(cat(one(1, 0x05, 1), one(0, 0xE4, 2)), key1), false)},
        {"NEW cleared and set in one sample: nothing",
         setup(cat(cat(one(1, 0x05, 0), one(1, 0x05, 1)), key(1, 0x255, true)), true),
         setup(key(1, 0x255, true), true)},
        {"0x104 before a note: the pair's second channel gets it",
         setup(cat(one(1, 0x04, 0x02), key(1, 0x255, true)), true),
         setup(cat(cat(key(1, 0x255, true), key(4, 0x255, true)), one(1, 0x04, 0x02)), true)},
        {"note select after the note: the next note takes it",
         setup(cat(key(1, 0x255, true), one(0, 0x08, 0x40)), true),
         setup(key(1, 0x255, true), true)},
        {"key-off and key-on in one sample: no key change",
         setup(cat(cat(key(1, 0x255, true), one(0, 0xB1, 0x00, 2000)), one(0, 0xB1, 0x32, 2000)),
               true),
         setup(key(1, 0x255, true), true)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oplgen::render(c.given, FRAMES), oplgen::render(c.same, FRAMES)) << c.what;
    }
    // And the orders that latch otherwise are heard.
    EXPECT_NE(oplgen::render(setup(cat(one(0, 0x08, 0x40), key(1, 0x255, true)), true), FRAMES),
              oplgen::render(setup(key(1, 0x255, true), true), FRAMES));
    EXPECT_NE(oplgen::render(setup(cat(cat(one(1, 0x05, 1), one(0, 0xC1, 0x11)), key1), false),
                             FRAMES),
              oplgen::render(setup(cat(cat(one(1, 0x05, 1), one(0, 0xC1, 0x31)), key1), false),
                             FRAMES));
    EXPECT_NE(oplgen::render(setup(cat(cat(one(1, 0x05, 1), one(0, 0xE4, 6)), key1), false),
                             FRAMES),
              oplgen::render(setup(cat(cat(one(1, 0x05, 1), one(0, 0xE4, 2)), key1), false),
                             FRAMES));
}

// NEW is latched by the writes made under it and derives nothing itself:
// cleared and set again with no write between, it changes no sample, with
// pairs, pans and waveforms 4-7 sounding.
TEST(OplRegisterWalk, NewModeByItselfChangesNothing) {
    constexpr std::uint32_t FRAMES = 20000;
    Stream base;
    put(base, 0, 1, 0x05, 0x01);
    put(base, 0, 1, 0x04, 0x09);
    const std::vector<std::vector<int>> groups = {{0, 3}, {9, 12}, {7}, {16}, {2}};
    for (std::size_t g = 0; g < groups.size(); ++g)
        base = oplgen::merged(base, group_part(40 + static_cast<std::uint32_t>(g), 6000,
                                               groups[g]));
    for (std::uint32_t off_at : {6000u, 9000u}) {
        Stream flipped = base;
        put(flipped, off_at, 1, 0x05, 0x00);
        put(flipped, off_at + 4000, 1, 0x05, 0x01);
        oplgen::sort_by_sample(flipped);
        EXPECT_EQ(oplgen::render(flipped, FRAMES), oplgen::render(base, FRAMES)) << off_at;
    }
}

// --- snapshots ---------------------------------------------------------------

// A copy of the engine taken anywhere in a busy stream plays on as the
// original.
TEST(OplRegisterWalk, CopiesTakenAnywhereRunOnAsTheOriginal) {
    constexpr std::uint32_t FRAMES = 20000;
    Stream all = shared_part(9, FRAMES, true);
    for (std::vector<int> group : {std::vector<int>{0, 3}, {10, 13}, {15}, {2, 5}})
        all = oplgen::merged(all, group_part(static_cast<std::uint32_t>(group[0]) + 50, FRAMES,
                                             group));
    machine::OplSynth synth(OplKind::opl3);
    std::size_t w = 0;
    std::vector<std::int16_t> a(2 * 700), b(2 * 700);
    for (std::uint32_t at = 0; at < FRAMES; at += 700) {
        while (w < all.size() && all[w].sample <= at) {
            synth.write(all[w].bank, all[w].reg, all[w].value);
            ++w;
        }
        machine::OplSynth copy = synth;
        synth.generate(a.data(), 700);
        copy.generate(b.data(), 700);
        ASSERT_EQ(a, b) << at;
    }
}

} // namespace
