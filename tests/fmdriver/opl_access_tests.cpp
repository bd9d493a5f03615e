/*
 * Tests the lowest layer of the driver, from single port accesses up to card detection and the
 * global registers. A spy records port reads and writes with their time units, while the emulated
 * chip records the register writes that reach it, so timing and routing can be checked separately.
 * Tests of the write functions set the base port and chip kind by hand instead of running
 * detection, which keeps probe traffic out of the trace. The detection tests take the opposite
 * route and check that the driver fills in those two fields itself.
 */
#include "fm_fixture.h"

namespace {

using namespace fmdriver;
using fmtest::FmFixture;
using fmtest::PortAccess;
using fmtest::Reg;
using machine::OplKind;

class ChipAccess : public FmFixture {};

// The accesses of one register write: address, 6 reads, data, 46 reads.
void expect_register_write(const std::vector<PortAccess>& a, std::size_t first,
                           std::uint16_t address_port, std::uint8_t reg, std::uint8_t value) {
    // A failed ASSERT leaves this helper but not the calling test; here it prevents indexing past
    // the end of the trace.
    ASSERT_GE(a.size(), first + 54);
    EXPECT_TRUE(a[first].is_out);
    EXPECT_EQ(a[first].port, address_port);
    EXPECT_EQ(a[first].value, reg);
    for (std::size_t i = 1; i <= 6; ++i) {
        EXPECT_FALSE(a[first + i].is_out);
        EXPECT_EQ(a[first + i].port, address_port);
    }
    EXPECT_TRUE(a[first + 7].is_out);
    EXPECT_EQ(a[first + 7].port, address_port + 1);
    EXPECT_EQ(a[first + 7].value, value);
    for (std::size_t i = 8; i < 54; ++i) {
        EXPECT_FALSE(a[first + i].is_out);
        EXPECT_EQ(a[first + i].port, address_port);
    }
}

TEST_F(ChipAccess, RegisterWritesSettleWithStatusReadsInEachBank) {
    install(OplKind::opl3);
    driver.opl_base_port = 0x388;
    driver.opl_chip_kind = CHIP_OPL3;
    opl_write(0xA3, 0x57);
    opl_write_bank1(0xB1, 0x31);
    ASSERT_EQ(spy.accesses.size(), 108u);
    expect_register_write(spy.accesses, 0, 0x388, 0xA3, 0x57);
    // The second bank has its own address port at base + 2 and its data port at base + 3.
    expect_register_write(spy.accesses, 54, 0x38A, 0xB1, 0x31);
    // Each access is one unit: the data reaches the chip 7 units after the address.
    ASSERT_EQ(chip->writes().size(), 2u);
    EXPECT_EQ(chip->writes()[0].units, spy.accesses[0].units + 7);
    EXPECT_EQ(chip->writes()[1].units, spy.accesses[54].units + 7);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A3, 0x57}, {0x1B1, 0x31}}));
}

TEST_F(ChipAccess, SecondBankWritesTouchNoPortUnlessOpl3) {
    install(OplKind::opl2);
    driver.opl_base_port = 0x388;
    // Both kinds without a second bank must drop the write completely, delay reads included. Slot
    // 18 and voice 9 are the first ones that fall into that bank in melodic mode.
    for (std::int32_t kind : {CHIP_NONE, CHIP_OPL2}) {
        driver.opl_chip_kind = kind;
        opl_write_bank1(0x05, 0x01);
        opl_write_slot(0x20, 18, 0x01);
        opl_write_voice(0xB0, 9, 0x20);
    }
    EXPECT_TRUE(spy.accesses.empty());
}

struct VoiceRoute {
    std::uint8_t percussive;
    std::uint8_t reg_base;
    std::uint32_t voice;
    std::uint16_t reg; // 0x100 + reg in the second bank
};

class VoiceRouting : public FmFixture, public ::testing::WithParamInterface<VoiceRoute> {};

TEST_P(VoiceRouting, VoiceWritesTheChannelThatServesIt) {
    const VoiceRoute& c = GetParam();
    install(OplKind::opl3);
    driver.opl_base_port = 0x388;
    driver.opl_chip_kind = CHIP_OPL3;
    driver.percussive_mode = c.percussive;
    // The value 0x5A is arbitrary; the case is decided by the register and bank it arrives at.
    opl_write_voice(c.reg_base, c.voice, 0x5A);
    EXPECT_EQ(regs(), (std::vector<Reg>{{c.reg, 0x5A}}));
}

// In percussive mode voices 9 and 10 go back to channels 8 and 7, shared with voices 8 and 7, and
// the second bank starts at voice 11. Voice 19 is therefore channel 19 - 11 = 8, register 0x1B8.
// In the wrapping cases the carry is lost and must not select a bank: 0xFE + 5 = 0x103 becomes
// 0x003 in the first bank, while voice 15 reaches 0x103 through its own bank.
INSTANTIATE_TEST_SUITE_P(
    Modes, VoiceRouting,
    ::testing::Values(
        // percussive, reg base, voice, register
        VoiceRoute{0, 0xA0, 0, 0x0A0}, VoiceRoute{0, 0xB0, 8, 0x0B8},
        VoiceRoute{0, 0xC0, 9, 0x1C0}, VoiceRoute{0, 0xA0, 17, 0x1A8},
        VoiceRoute{1, 0xA0, 6, 0x0A6}, VoiceRoute{1, 0xA0, 9, 0x0A8},
        VoiceRoute{1, 0xA0, 10, 0x0A7}, VoiceRoute{1, 0xC0, 11, 0x1C0},
        VoiceRoute{1, 0xB0, 19, 0x1B8},
        // register numbers wrap at 8 bits
        VoiceRoute{0, 0xFE, 5, 0x003}, VoiceRoute{1, 0xFF, 15, 0x103}));

struct SlotRoute {
    std::uint8_t reg_base;
    std::uint32_t slot;
    std::uint16_t reg;
};

class SlotRouting : public FmFixture, public ::testing::WithParamInterface<SlotRoute> {};

TEST_P(SlotRouting, SlotWritesItsOperatorRegister) {
    const SlotRoute& c = GetParam();
    install(OplKind::opl3);
    driver.opl_base_port = 0x388;
    driver.opl_chip_kind = CHIP_OPL3;
    opl_write_slot(c.reg_base, c.slot, 0x33);
    EXPECT_EQ(regs(), (std::vector<Reg>{{c.reg, 0x33}}));
}

// Operator offsets have gaps, so slot 6 is at offset 0x08 and slot 13 at 0x11. Slot 29 is slot 11
// of the second bank, with offset 0x0D, giving 0x14D. In the last case 0xF0 + 0x15 = 0x105 is cut
// to 0x05 and stays in the first bank.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotRouting,
    ::testing::Values(
        // reg base, slot, register
        SlotRoute{0x20, 0, 0x020}, SlotRoute{0x40, 5, 0x045}, SlotRoute{0x60, 6, 0x068},
        SlotRoute{0x80, 13, 0x091}, SlotRoute{0xE0, 17, 0x0F5}, SlotRoute{0x20, 18, 0x120},
        SlotRoute{0x40, 29, 0x14D}, SlotRoute{0xE0, 35, 0x1F5},
        // reg_base + offset kept to 8 bits
        SlotRoute{0xF0, 17, 0x005}));

TEST_F(ChipAccess, SlotOutsideTheTablesWritesNothing) {
    install(OplKind::opl3);
    driver.opl_base_port = 0x388;
    driver.opl_chip_kind = CHIP_OPL3;
    // There are 36 slots, so 36 is the first invalid index. The largest value must not wrap back
    // into the tables.
    opl_write_slot(0x20, 36, 0x01);
    opl_write_slot(0x20, 0xFFFFFFFFu, 0x01);
    EXPECT_TRUE(spy.accesses.empty());
}

// --- detection ---------------------------------------------------------------

// The register writes of one probe, whether a chip answers or not.
const std::vector<Reg> PROBE_WRITES{{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF},
                                    {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}};

// (port, register, value) of the register writes the spy saw at one base.
std::vector<Reg> writes_at(const std::vector<PortAccess>& accesses, std::uint16_t base) {
    std::vector<Reg> out;
    // A data write carries no register number, so the last value sent to the address port has to
    // be remembered. The second bank's ports at base + 2 and base + 3 are ignored here.
    std::uint8_t latch = 0;
    for (const PortAccess& a : accesses) {
        if (!a.is_out) continue;
        if (a.port == base) latch = a.value;
        if (a.port == base + 1) out.push_back({latch, a.value});
    }
    return out;
}

std::size_t accesses_at(const std::vector<PortAccess>& accesses, std::uint16_t base) {
    std::size_t n = 0;
    // The comparison yields 0 or 1, which is added to the count. Four ports cover both banks of
    // one card.
    for (const PortAccess& a : accesses) n += a.port >= base && a.port < base + 4;
    return n;
}

struct DetectCase {
    OplKind kind;
    std::uint16_t card_base;
    std::int32_t chip_kind;
};

class Detection : public FmFixture, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detection, FindsTheCardAfterProbingEveryEarlierCandidate) {
    const DetectCase& c = GetParam();
    install(c.kind, c.card_base);
    EXPECT_EQ(fm_detect_card(), c.card_base);
    EXPECT_EQ(driver.opl_base_port, c.card_base);
    EXPECT_EQ(driver.opl_chip_kind, c.chip_kind);
    EXPECT_EQ(regs(), PROBE_WRITES);
    for (std::int32_t candidate : CANDIDATE_PORTS) {
        auto base = static_cast<std::uint16_t>(candidate);
        if (base == c.card_base) {
            // 6 writes, the two status reads, 200 waiting reads, 2 reads for the kind.
            EXPECT_EQ(accesses_at(spy.accesses, base), 6u * 54 + 2 + 200 + 2);
            break;
        }
        // A failed probe skips the kind reads.
        EXPECT_EQ(writes_at(spy.accesses, base), PROBE_WRITES) << std::hex << base;
        EXPECT_EQ(accesses_at(spy.accesses, base), 6u * 54 + 2 + 200) << std::hex << base;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, Detection,
    ::testing::Values(DetectCase{OplKind::opl3, 0x220, CHIP_OPL3},
                      DetectCase{OplKind::opl2, 0x240, CHIP_OPL2},
                      DetectCase{OplKind::opl3, 0x280, CHIP_OPL3},
                      DetectCase{OplKind::opl2, 0x228, CHIP_OPL2},
                      DetectCase{OplKind::opl2, 0x288, CHIP_OPL2},
                      DetectCase{OplKind::opl3, 0x388, CHIP_OPL3},
                      DetectCase{OplKind::opl2, 0x388, CHIP_OPL2}));

TEST_F(ChipAccess, NoCardLeavesTheLastCandidateAndDropsSecondBankWrites) {
    // No chip is installed, so the writes have to be recovered from the port trace. Driver calls
    // after a failed detection still run, using the last base port that was tried.
    EXPECT_EQ(fm_detect_card(), 0);
    EXPECT_EQ(driver.opl_base_port, 0x388);
    EXPECT_EQ(driver.opl_chip_kind, CHIP_NONE);
    for (std::int32_t candidate : CANDIDATE_PORTS)
        EXPECT_EQ(writes_at(spy.accesses, static_cast<std::uint16_t>(candidate)), PROBE_WRITES);

    // Later writes still go out at 0x388/0x389; the second bank's go nowhere.
    spy.accesses.clear();
    fm_init();
    ASSERT_FALSE(spy.accesses.empty());
    for (const PortAccess& a : spy.accesses) EXPECT_TRUE(a.port == 0x388 || a.port == 0x389);
    std::vector<Reg> written = writes_at(spy.accesses, 0x388);
    ASSERT_GE(written.size(), 245u);
    EXPECT_EQ(written[0], (Reg{0x01, 0x00}));
}

TEST_F(ChipAccess, StatusThatDoesNotFollowTheTimerIsNoChip) {
    // A stuck status port fails one of the two checks; probing goes on.
    install(OplKind::opl3, 0x288);
    // A chip must look idle before the timer runs and expired afterwards, and a constant value
    // cannot do both. 0x00 looks idle both times, while 0xC0 already shows the interrupt and timer
    // 1 flags on the first read.
    spy.stuck_status = {{0x220, 0xFF}, {0x240, 0x00}, {0x260, 0xC0},
                        {0x280, 0xE0}, {0x228, 0x1F}, {0x248, 0x40},
                        {0x268, 0x80}};
    EXPECT_EQ(fm_detect_card(), 0x288);
    EXPECT_EQ(driver.opl_chip_kind, CHIP_OPL3);
}

TEST_F(ChipAccess, ProbeAtOnePortReportsItsKind) {
    install(OplKind::opl2, 0x240);
    // Probing stores the port it was given even when nothing answers there.
    EXPECT_EQ(fm_probe_port(0x220), CHIP_NONE);
    EXPECT_EQ(driver.opl_base_port, 0x220);
    EXPECT_EQ(fm_probe_port(0x240), CHIP_OPL2);
    EXPECT_EQ(driver.opl_chip_kind, CHIP_OPL2);
    // A failed probe resets the kind found before.
    EXPECT_EQ(fm_probe_port(0x388), CHIP_NONE);
    EXPECT_EQ(driver.opl_chip_kind, CHIP_NONE);
}

// --- global registers ----------------------------------------------------------

TEST_F(ChipAccess, BendRangeIsKeptToOneToTwelveSemitones) {
    struct Case {
        std::uint32_t range, stored, steps;
    };
    // The range is clamped first and then multiplied by 25, so 7 gives 175 steps, while 13 becomes
    // 12 and gives 300.
    for (Case c : {Case{0, 1, 25}, Case{1, 1, 25}, Case{7, 7, 175}, Case{12, 12, 300},
                   Case{13, 12, 300}, Case{0xFFFFFFFFu, 12, 300}}) {
        fm_set_bend_range(c.range);
        EXPECT_EQ(driver.bend_range, c.stored) << c.range;
        EXPECT_EQ(driver.bend_range_steps, c.steps) << c.range;
    }
}

TEST_F(ChipAccess, GlobalFlagsComposeRhythmAndNoteSelectInBothBanks) {
    install(OplKind::opl3);
    driver.opl_base_port = 0x388;
    driver.opl_chip_kind = CHIP_OPL3;
    driver.percussive_mode = 1;
    // 0xE0 is made of tremolo depth 0x80, vibrato depth 0x40 and the rhythm bit 0x20, which comes
    // from the percussive mode and not from an argument.
    fm_set_global_flags(1, 1, 0);
    EXPECT_EQ(regs(),
              (std::vector<Reg>{{0x0BD, 0xE0}, {0x1BD, 0xE0}, {0x008, 0x00}, {0x108, 0x00}}));

    // Only the low byte of each argument counts.
    clear();
    driver.percussive_mode = 0;
    driver.rhythm_bits = 0x11;
    // 0x100 and 0x7700 have a low byte of 0 and count as off, while 0x80 counts as on. Vibrato
    // depth 0x40 joined with the stored drum bits 0x11 gives 0x51.
    fm_set_global_flags(0x100, 0x80, 0x7700);
    EXPECT_EQ(regs(),
              (std::vector<Reg>{{0x0BD, 0x51}, {0x1BD, 0x51}, {0x008, 0x00}, {0x108, 0x00}}));
    clear();
    // Any non-zero low byte sets the note select bit, so 2 is written as 0x40.
    fm_set_global_flags(0, 0, 2);
    EXPECT_EQ(values_of(0x008), std::vector<std::uint8_t>{0x40});
}

TEST_F(ChipAccess, WaveSelectResetsEveryOperatorToSine) {
    install(OplKind::opl3);
    driver.opl_base_port = 0x388;
    driver.opl_chip_kind = CHIP_OPL3;
    fm_set_wave_select(0);
    EXPECT_EQ(driver.wave_select_bits, 0u);
    std::vector<Reg> expected{{0x001, 0x00}, {0x101, 0x00}, {0x004, 0xE0}};
    for (std::uint32_t slot = 0; slot < 36; ++slot)
        expected.push_back({static_cast<std::uint16_t>((slot >= 18 ? 0x100 : 0) + 0xE0 +
                                                       SLOT_REG_OFFSET[slot]),
                            0x00});
    EXPECT_EQ(regs(), expected);
    clear();
    // Here the whole argument is tested, unlike in the global flags call, where 0x100 would count
    // as off.
    fm_set_wave_select(0x100); // any non-zero value
    EXPECT_EQ(driver.wave_select_bits, 0x20u);
    EXPECT_EQ(regs()[0], (Reg{0x001, 0x20}));
}

} // namespace
