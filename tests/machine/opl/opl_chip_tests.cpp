#include <gtest/gtest.h>

#include <vector>

#include "machine/core/machine.h"
#include "machine/opl/opl_chip.h"

namespace {

using machine::Machine;
using machine::OplChip;
using machine::OplKind;
using machine::OplRegisterWrite;
using machine::Units;

constexpr std::uint16_t BASE = 0x388;

// Writes one register through the device interface at the given times.
void write_reg(OplChip& chip, std::uint8_t reg, std::uint8_t value, Units t) {
    chip.out8(BASE, reg, t);
    chip.out8(BASE + 1, value, t);
}

// A card on the bus at BASE; the timer tests drive it with explicit times.
struct Card {
    Machine m;
    OplChip chip;
    explicit Card(OplKind kind) : chip(kind) { chip.attach(m, BASE); }
};

class OplChipOnBus : public ::testing::TestWithParam<OplKind> {
protected:
    Machine m;
    OplChip chip{GetParam()};
    void SetUp() override { chip.attach(m, BASE); }
};

TEST_P(OplChipOnBus, IdleStatusTellsTheKindAndDataPortsReadOpenBus) {
    bool opl3 = GetParam() == OplKind::opl3;
    EXPECT_EQ(m.in8(BASE), opl3 ? 0x00 : 0x06);
    EXPECT_EQ(m.in8(BASE + 1), 0xFF);
    // The second bank's ports exist only on an OPL3; there +2 reads the status too.
    EXPECT_EQ(m.in8(BASE + 2), opl3 ? 0x00 : 0xFF);
    EXPECT_EQ(m.in8(BASE + 3), 0xFF);
    EXPECT_EQ(m.in8(BASE + 4), 0xFF);
}

TEST_P(OplChipOnBus, EachWriteIsRecordedAtItsDataPortTime) {
    std::vector<OplRegisterWrite> heard;
    chip.set_write_listener([&](const OplRegisterWrite& w) { heard.push_back(w); });
    m.out8(BASE, 0xA3);     // t = 0
    m.in8(BASE);            // t = 1
    m.out8(BASE + 1, 0x57); // t = 2
    ASSERT_EQ(chip.writes().size(), 1u);
    const OplRegisterWrite& w = chip.writes()[0];
    EXPECT_EQ(w.units, 2u);
    EXPECT_EQ(w.bank, 0);
    EXPECT_EQ(w.reg, 0xA3);
    EXPECT_EQ(w.value, 0x57);
    EXPECT_EQ(chip.reg(0, 0xA3), 0x57);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].units, 2u);
    EXPECT_EQ(heard[0].value, 0x57);
}

TEST_P(OplChipOnBus, ListenerHearsWritesWhileTheLogIsOff) {
    int heard = 0;
    chip.set_write_listener([&](const OplRegisterWrite&) { ++heard; });
    chip.set_write_log_enabled(false);
    m.out8(BASE, 0x20);
    m.out8(BASE + 1, 0x01);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(chip.writes().empty());
    EXPECT_EQ(chip.reg(0, 0x20), 0x01);
}

TEST_P(OplChipOnBus, AddressPortWrittenLastPicksTheBank) {
    bool opl3 = GetParam() == OplKind::opl3;
    // Given the second bank's address port, the first bank's data port carries the value.
    m.out8(BASE + 2, 0x05);
    m.out8(BASE + 1, 0x01);
    m.out8(BASE, 0x20);
    m.out8(BASE + 3, 0x11);
    if (opl3) {
        ASSERT_EQ(chip.writes().size(), 2u);
        EXPECT_EQ(chip.writes()[0].bank, 1);
        EXPECT_EQ(chip.reg(1, 0x05), 0x01);
        EXPECT_EQ(chip.reg(0, 0x05), 0x00);
        EXPECT_EQ(chip.writes()[1].bank, 0);
        EXPECT_EQ(chip.reg(0, 0x20), 0x11);
    } else {
        // An OPL2 never sees +2 and +3: the latch still holds its reset value 0.
        ASSERT_EQ(chip.writes().size(), 1u);
        EXPECT_EQ(chip.writes()[0].bank, 0);
        EXPECT_EQ(chip.writes()[0].reg, 0x00);
        EXPECT_EQ(chip.reg(1, 0x05), 0x00);
        EXPECT_EQ(chip.reg(0, 0x20), 0x00);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OplChipOnBus, ::testing::Values(OplKind::opl2, OplKind::opl3),
                         [](const auto& info) {
                             return info.param == OplKind::opl3 ? "opl3" : "opl2";
                         });

struct OverflowCase {
    const char* name;
    std::uint8_t preset_reg;   // 0x02 timer 1, 0x03 timer 2
    std::uint8_t preset;
    std::uint8_t control;      // the 0x04 value that starts it
    Units start_units;
    Units overflow_units;      // first time the flag reads set
    std::uint8_t flag;
};

class TimerOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(TimerOverflow, FlagRisesAtTheGridPointOfTheOverflow) {
    const OverflowCase& c = GetParam();
    Card card{OplKind::opl3};
    OplChip& chip = card.chip;
    write_reg(chip, c.preset_reg, c.preset, 0);
    write_reg(chip, 0x04, c.control, c.start_units);
    EXPECT_EQ(chip.status(c.overflow_units - 1), 0x00);
    EXPECT_EQ(chip.status(c.overflow_units), 0x80 | c.flag);
    EXPECT_EQ(chip.in8(BASE, c.overflow_units + 1000), 0x80 | c.flag);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, TimerOverflow,
    ::testing::Values(
        // name, preset reg, preset, control, start, first overflow, flag
        OverflowCase{"t1_one_step", 0x02, 0xFF, 0x01, 10, 96, 0x40},
        OverflowCase{"t1_started_on_a_grid_point", 0x02, 0xFF, 0x01, 96, 192, 0x40},
        OverflowCase{"t1_two_steps", 0x02, 0xFE, 0x01, 0, 192, 0x40},
        OverflowCase{"t1_full_count", 0x02, 0x00, 0x01, 0, 256 * 96, 0x40},
        OverflowCase{"t1_with_t2_masked", 0x02, 0xFF, 0x21, 5, 96, 0x40},
        OverflowCase{"t2_one_step", 0x03, 0xFF, 0x02, 10, 384, 0x20},
        OverflowCase{"t2_four_steps", 0x03, 0xFC, 0x02, 400, 1920, 0x20},
        OverflowCase{"t2_with_t1_masked", 0x03, 0xFF, 0x42, 383, 384, 0x20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OplTimers, ResetClearsTheFlagsAndTheTimerGoesOnReloading) {
    Card card{OplKind::opl2};
    OplChip& chip = card.chip;
    write_reg(chip, 0x02, 0xF0, 0); // 16 steps per overflow
    write_reg(chip, 0x04, 0x01, 0);
    EXPECT_EQ(chip.status(1536), 0xC6);
    write_reg(chip, 0x04, 0x80, 2000);
    EXPECT_EQ(chip.status(2001), 0x06);
    // The next overflow is 16 steps after the first, not 16 after the reset.
    EXPECT_EQ(chip.status(3071), 0x06);
    EXPECT_EQ(chip.status(3072), 0xC6);
}

TEST(OplTimers, NewPresetTakesEffectAtTheNextReload) {
    Card card{OplKind::opl3};
    OplChip& chip = card.chip;
    write_reg(chip, 0x02, 0xFF, 0);
    write_reg(chip, 0x04, 0x01, 0);   // overflows at 96, reloads 0xFF
    write_reg(chip, 0x02, 0xFE, 100); // the counter already holds 0xFF
    write_reg(chip, 0x04, 0x80, 150);
    EXPECT_EQ(chip.status(191), 0x00);
    EXPECT_EQ(chip.status(192), 0xC0); // still the old preset's step
    write_reg(chip, 0x04, 0x80, 200);
    EXPECT_EQ(chip.status(287), 0x00);
    EXPECT_EQ(chip.status(384), 0xC0); // two steps from 0xFE
}

TEST(OplTimers, MaskedOverflowSetsNoFlagUntilUnmasked) {
    Card card{OplKind::opl3};
    OplChip& chip = card.chip;
    write_reg(chip, 0x02, 0xFF, 0);
    write_reg(chip, 0x04, 0x41, 0); // running, masked
    EXPECT_EQ(chip.status(1000), 0x00);
    // Unmasking keeps it running; the next overflow raises the flag.
    write_reg(chip, 0x04, 0x01, 1000);
    EXPECT_EQ(chip.status(1055), 0x00);
    EXPECT_EQ(chip.status(1056), 0xC0);
}

TEST(OplTimers, ResetWriteIgnoresItsOtherBits) {
    Card card{OplKind::opl3};
    OplChip& chip = card.chip;
    write_reg(chip, 0x02, 0xFF, 0);
    // Start and mask bits beside IRQ-RESET do nothing: timer 1 stays stopped.
    write_reg(chip, 0x04, 0x81, 0);
    EXPECT_EQ(chip.status(500), 0x00);
    // 0xE0 neither masks timer 1 nor stops it.
    write_reg(chip, 0x04, 0x01, 500);
    write_reg(chip, 0x04, 0xE0, 510);
    EXPECT_EQ(chip.status(576), 0xC0);
}

TEST(OplTimers, StoppedTimerNeverOverflows) {
    Card card{OplKind::opl3};
    OplChip& chip = card.chip;
    write_reg(chip, 0x02, 0xFF, 0);
    write_reg(chip, 0x04, 0x01, 0);
    write_reg(chip, 0x04, 0x00, 50);
    EXPECT_EQ(chip.status(100000), 0x00);
}

TEST(OplTimers, SecondBankRegister4IsNotTheTimerControl) {
    Card card{OplKind::opl3};
    OplChip& chip = card.chip;
    write_reg(chip, 0x02, 0xFF, 0);
    chip.out8(BASE + 2, 0x04, 1);
    chip.out8(BASE + 3, 0x01, 2);
    EXPECT_EQ(chip.reg(1, 0x04), 0x01);
    EXPECT_EQ(chip.status(1000), 0x00);
}

} // namespace
