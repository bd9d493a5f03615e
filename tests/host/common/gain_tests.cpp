/*
 * Tests the volume gain on 16-bit samples: scaling, rounding, holding at the ends of the range,
 * and the running count of held samples. A Gain is made from decibels or a plain factor, apply
 * returns a pointer to the scaled samples, and the clip count builds up in the object from call to
 * call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/gain.h"

namespace {

using host::Gain;

TEST(Gain, ScalesRoundsAndCountsWhatItHolds) {
    struct Case {
        const char* what;
        Gain gain;
        std::vector<std::int16_t> in, out;
        std::uint64_t clipped;
    };
    // A sample counts as clipped only when its result falls outside the range. Doubled, -16384
    // lands exactly on -32768 and is not counted, while 16384 gives 32768, is held at 32767 and
    // is. Halved, 3 and 5 give 1.5 and 2.5, and both round to 2.
    const Case cases[] = {
        {"twice: the ends held and counted, -32768 itself is no clip",
         Gain::of_factor(2.0), {1000, -1000, 20000, -20000, -16384, 16384},
         {2000, -2000, 32767, -32768, -32768, 32767}, 3},
        {"half: ties to even", Gain::of_factor(0.5), {3, 5, -3, -5, 7, 32767},
         {2, 2, -2, -2, 4, 16384}, 0},
        {"+20 dB is ten times", Gain(20), {100, -3276, 3277, -3277}, {1000, -32760, 32767, -32768}, 2},
        {"-20 dB is a tenth", Gain(-20), {1000, 15, -32768}, {100, 2, -3277}, 0},
    };
    // Copied, since the table is const and applying a gain changes its clip count.
    for (Case c : cases) {
        const std::int16_t* got = c.gain.apply(c.in.data(), c.in.size());
        EXPECT_EQ(std::vector<std::int16_t>(got, got + c.in.size()), c.out) << c.what;
        EXPECT_EQ(c.gain.clipped(), c.clipped) << c.what;
    }
}

TEST(Gain, NoneHandsTheSamplesBackAsTheyAre) {
    Gain none(0);
    const std::vector<std::int16_t> in = {32767, -32768, 5};
    EXPECT_TRUE(none.unity());
    // Compares pointers, not contents: at 0 dB the caller's own buffer comes back.
    EXPECT_EQ(none.apply(in.data(), in.size()), in.data());
    EXPECT_EQ(none.clipped(), 0u);
    EXPECT_EQ(none.clip_report(), "");
}

TEST(Gain, CountsAcrossBlocksAndSaysSo) {
    Gain loud(12);
    const std::vector<std::int16_t> block = {10000, 100, -10000};
    loud.apply(block.data(), block.size());
    loud.apply(block.data(), block.size());
    // +12 dB is a factor of about 3.98, so 10000 and -10000 overflow and 100 does not: two per
    // block, over two blocks.
    EXPECT_EQ(loud.clipped(), 4u);
    EXPECT_EQ(loud.clip_report(), "4 samples clipped at a gain of +12.00 dB");
    EXPECT_NEAR(loud.db(), 12.0, 1e-12);
}

TEST(Gain, DecibelsAreReadWithinSixtyEitherWay) {
    struct Case {
        const char* text;
        std::optional<double> db;
    };
    // Both ends are included, and the whole text must be a number, so a unit as in "6dB" is
    // refused.
    for (const Case& c : {Case{"6", 6.0}, Case{"-3.5", -3.5}, Case{"60", 60.0}, Case{"-60", -60.0},
                          Case{"+1", 1.0}, Case{"60.01", std::nullopt}, Case{"", std::nullopt},
                          Case{"6dB", std::nullopt}, Case{"abc", std::nullopt},
                          Case{"nan", std::nullopt}, Case{"inf", std::nullopt},
                          Case{"1e999", std::nullopt}})
        EXPECT_EQ(Gain::parse_db(c.text), c.db) << '"' << c.text << '"';
}

} // namespace
