// The status line's text and the voices it counts on the chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/talvo/status_line.h"
#include "machine/core/machine.h"

namespace host::talvo {
namespace {

constexpr machine::Units SECOND = machine::PIT_INPUT_HZ;

TEST(StatusLine, Text) {
    StatusFacts facts;
    facts.song_number = 2;
    facts.song_count = 11;
    facts.name = "ode.ims";
    facts.elapsed_units = 72 * SECOND + SECOND - 1;
    facts.total_units = 3599 * SECOND;
    facts.timer_divisor = 12428;
    facts.voices = 4;
    EXPECT_EQ(status_text(facts), "talvo: 2/11 ode.ims  1:12 / 59:59  96.0 ticks/s  4 voices");
    facts.total_units.reset();
    facts.timer_divisor = 65536;
    facts.voices = 1;
    EXPECT_EQ(status_text(facts), "talvo: 2/11 ode.ims  1:12 / --:--  18.2 ticks/s  1 voice");
    // What the keys have set comes before the tempo, which a narrow terminal cuts first.
    facts.marks = {"paused", "vol -6 dB", "3 underruns"};
    EXPECT_EQ(status_text(facts), "talvo: 2/11 ode.ims  1:12 / --:--  paused  vol -6 dB  "
                                  "3 underruns  18.2 ticks/s  1 voice");
}

// Past the song's end (waiting for the key, or in the tail) the clock stays
// at the total; a name's control characters cannot reach the terminal; a
// long name gives way to the clock, keeping its end.
TEST(StatusLine, ClockNamesAndWidth) {
    struct Case {
        std::string name;
        machine::Units elapsed;
        std::size_t width;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ode.ims", 39 * SECOND, 0, "talvo: 1/1 ode.ims  0:32 / 0:32  18.2 ticks/s  0 voices"},
        {"ode.ims", 12 * SECOND, 0, "talvo: 1/1 ode.ims  0:12 / 0:32  18.2 ticks/s  0 voices"},
        {"\x1b[2Jx.ims", 0, 0, "talvo: 1/1 \\x1B[2Jx.ims  0:00 / 0:32  18.2 ticks/s  0 voices"},
        {"a\tb\xFF.ims", 0, 0, "talvo: 1/1 a\\x09b\\xFF.ims  0:00 / 0:32  18.2 ticks/s  0 voices"},
        {std::string(60, 'n') + "-end.ims", 0, 60,
         "talvo: 1/1 ...n-end.ims  0:00 / 0:32  18.2 ticks/s  0 voices"},
        // Hangul takes two columns: the name is cut at a whole character.
        {"\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80.ims", 0, 57,
         "talvo: 1/1 ...\xEA\xB0\x80.ims  0:00 / 0:32  18.2 ticks/s  0 voices"},
    };
    for (const Case& c : cases) {
        StatusFacts facts;
        facts.name = c.name;
        facts.elapsed_units = c.elapsed;
        facts.total_units = 32 * SECOND;
        facts.voices = 0;
        const std::string text = status_text(facts, c.width);
        EXPECT_EQ(text, c.text);
        if (c.width != 0) {
            EXPECT_LE(text_columns(text), c.width);
        }
    }
}

// Key-on bits of B0-B8 (and B0-B8 of an OPL3's second bank); in rhythm
// mode channels 6-8 give way to the five drums of BD.
TEST(StatusLine, VoicesKeyedOn) {
    const struct {
        machine::OplKind kind;
        std::vector<std::tuple<int, std::uint8_t, std::uint8_t>> writes; // bank, register, value
        int voices;
    } cases[] = {
        {machine::OplKind::opl2, {}, 0},
        {machine::OplKind::opl2, {{0, 0xB0, 0x20}, {0, 0xB8, 0x3F}, {0, 0xA1, 0xFF}, {0, 0xB2, 0x1F}}, 2},
        {machine::OplKind::opl2, {{0, 0xB0, 0x20}, {0, 0xB7, 0x20}, {0, 0xBD, 0x23}}, 3},
        {machine::OplKind::opl3, {{0, 0xB0, 0x20}, {1, 0xB0, 0x20}, {1, 0xB8, 0x20}}, 3},
        {machine::OplKind::opl2, {{1, 0xB0, 0x20}}, 0}, // no second bank on an OPL2
    };
    for (const auto& c : cases) {
        machine::Machine m;
        machine::OplChip chip(c.kind);
        chip.attach(m, 0x388);
        for (const auto& [bank, reg, value] : c.writes) {
            const auto address = static_cast<std::uint16_t>(0x388 + 2 * bank);
            chip.out8(address, reg, 0);
            chip.out8(static_cast<std::uint16_t>(address + 1), value, 0);
        }
        EXPECT_EQ(sounding_voices(chip), c.voices);
    }
}

} // namespace
} // namespace host::talvo
