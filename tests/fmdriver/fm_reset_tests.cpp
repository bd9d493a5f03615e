/*
 * Runs the driver's init, mode change and shutdown against an emulated OPL chip and compares the
 * register writes, the final chip registers and the driver's own tables. A test first detects a
 * card, which sets the base port and chip kind the later calls depend on, and then drops the
 * probe's writes so that the recorded list starts at the call under test. Registers of the second
 * bank appear as 0x100 plus their number. The order of writes matters at the start and the end of
 * a reset, so both ends are compared by position.
 */
#include "fm_fixture.h"

namespace {

using namespace fmdriver;
using fmtest::FmFixture;
using fmtest::PortAccess;
using fmtest::Reg;
using machine::OplKind;

class Reset : public FmFixture {
protected:
    // Detection has to come before init: it stores the port and the chip kind, and second-bank
    // writes are dropped unless that kind is OPL3. The final clear removes the probe's writes, so
    // index 0 of regs() is the first write of the next call.
    void detect(OplKind kind) {
        install(kind);
        fm_detect_card();
        clear();
    }
};

// The writes that close every reset: the global flags, then waveform selection on.
std::vector<Reg> reset_tail(bool opl3) {
    // Seven global writes plus 36 waveform writes make 43 entries on an OPL3.
    std::vector<Reg> tail{{0x0BD, 0}, {0x1BD, 0}, {0x008, 0}, {0x108, 0}, {0x001, 0x20},
                          {0x101, 0x20}, {0x004, 0xE0}};
    for (std::uint32_t slot = 0; slot < 36; ++slot)
        tail.push_back({static_cast<std::uint16_t>((slot >= 18 ? 0x100 : 0) + 0xE0 +
                                                   SLOT_REG_OFFSET[slot]),
                        0});
    // Without a second bank the three global writes and 18 slot writes at 0x100 and above fall
    // away, which leaves 4 + 18 = 22 entries.
    if (!opl3) std::erase_if(tail, [](const Reg& r) { return r.reg >= 0x100; });
    return tail;
}

TEST_F(Reset, InitClearsTheFirstBankThenSetsOpl3ModeAndEndsWithTheGlobals) {
    detect(OplKind::opl3);
    fm_init();
    std::vector<Reg> w = regs();
    // 249 leading writes and the 43 of the tail must not overlap, and the strict comparison also
    // demands something between them. It is an ASSERT because the indexing below would run past a
    // shorter list.
    ASSERT_GT(w.size(), 249u + 43u);
    for (std::size_t i = 0; i < 245; ++i) EXPECT_EQ(w[i], (Reg{std::uint16_t(0x01 + i), 0x00}));
    EXPECT_EQ(w[245], (Reg{0x004, 0x60}));
    // Register 0x105 is written 0 and then 1, and bit 0 is what turns OPL3 mode on. The
    // four-operator register 0x104 is cleared after that.
    EXPECT_EQ(w[246], (Reg{0x105, 0x00}));
    EXPECT_EQ(w[247], (Reg{0x105, 0x01}));
    EXPECT_EQ(w[248], (Reg{0x104, 0x00}));
    // The mode change writes 0xBD first, then the default instruments follow.
    EXPECT_EQ(w[249], (Reg{0x0BD, 0x00}));
    EXPECT_EQ(w[250], (Reg{0x1BD, 0x00}));
    std::vector<Reg> tail(w.end() - 43, w.end());
    EXPECT_EQ(tail, reset_tail(true));
}

TEST_F(Reset, InitOnAnOpl2NeverTouchesTheSecondBankPorts) {
    detect(OplKind::opl2);
    fm_init();
    for (const PortAccess& a : spy.accesses) EXPECT_TRUE(a.port == 0x388 || a.port == 0x389);
    std::vector<Reg> w = regs();
    ASSERT_GT(w.size(), 247u);
    // Index 244 is the last of the zero run, since 0x01 + 244 = 0xF5. The writes to 0x105, 0x105
    // and 0x104 seen on an OPL3 are missing here, so 0x0BD moves up from index 249 to 246.
    EXPECT_EQ(w[244], (Reg{0x0F5, 0x00}));
    EXPECT_EQ(w[245], (Reg{0x004, 0x60}));
    EXPECT_EQ(w[246], (Reg{0x0BD, 0x00}));
    std::vector<Reg> tail(w.end() - 22, w.end());
    EXPECT_EQ(tail, reset_tail(false));
}

TEST_F(Reset, InitLeavesTheDriverInItsDefaults) {
    detect(OplKind::opl3);
    fm_init();
    EXPECT_EQ(driver.voice_count, 18u);
    EXPECT_EQ(driver.percussive_mode, 0);
    EXPECT_EQ(driver.rhythm_bits, 0);
    // ORing the three flags lets one comparison show that each of them is 0.
    EXPECT_EQ(driver.am_depth_flag | driver.vib_depth_flag | driver.note_select_flag, 0);
    EXPECT_EQ(driver.bend_range, 1u);
    // One semitone of bend range is 25 steps.
    EXPECT_EQ(driver.bend_range_steps, 25u);
    EXPECT_EQ(driver.wave_select_bits, 0x20u);
    EXPECT_EQ(driver.opl_chip_kind, CHIP_OPL3);
    for (std::uint32_t v = 0; v < VOICE_SLOTS; ++v) {
        EXPECT_EQ(volumes.voice_volume[v], 127) << v;
        EXPECT_EQ(instruments.voice_output_bits[v], 0x30) << v;
        EXPECT_EQ(pitch.voice_key_on[v], 0) << v;
        EXPECT_EQ(pitch.voice_note[v], 0) << v;
        EXPECT_EQ(pitch.voice_fnum_row[v], 0) << v;
        EXPECT_EQ(pitch.voice_halftones[v], 0) << v;
    }
    // Every melodic voice of both banks holds the default instrument.
    for (std::uint32_t v = 0; v < 18; ++v) {
        SlotPair p = MELODIC_VOICE_SLOTS[v];
        // Voices 0 to 8 use channels 0 to 8 of the first bank, and voices 9 to 17 the same
        // channels at 0x100. Voice 10, for example, is read at 0x1C1.
        std::uint16_t bank = v >= 9 ? 0x100 : 0;
        EXPECT_EQ(chip_reg(bank + 0x20 + SLOT_REG_OFFSET[p.modulator]), 0x01) << v;
        // 0x4F packs KSL 1 into the top two bits and TL 15 into the low six.
        EXPECT_EQ(chip_reg(bank + 0x40 + SLOT_REG_OFFSET[p.modulator]), 0x4F) << v;
        EXPECT_EQ(chip_reg(bank + 0x20 + SLOT_REG_OFFSET[p.carrier]), 0x11) << v;
        EXPECT_EQ(chip_reg(bank + 0x60 + SLOT_REG_OFFSET[p.carrier]), 0xF2) << v;
        // 0x36 joins the output bits 0x30 with feedback 3 shifted left by one; the lowest bit is
        // 0, which is the FM connection.
        EXPECT_EQ(chip_reg(bank + 0xC0 + v % 9), 0x36) << v;
    }
}

TEST_F(Reset, SecondInitLeavesTheStateAndRegistersOfTheFirst) {
    detect(OplKind::opl3);
    fm_init();
    auto registers = [this] {
        std::vector<std::uint8_t> all;
        for (std::uint16_t r = 0; r < 0x200; ++r) all.push_back(chip_reg(r));
        return all;
    };
    std::vector<std::uint8_t> first = registers();
    auto volumes_before = volumes.voice_volume;
    auto params = instruments.slot_params;
    auto table = pitch.fnum_table;

    // These calls move the driver away from its defaults so that the second init has something to
    // undo. Both notes use first-bank channels, because init leaves second-bank key-on bits as
    // they are and the comparison of the whole register map would then fail.
    fm_set_mode(1);
    fm_set_bend_range(5);
    fm_set_global_flags(1, 1, 1);
    fm_set_voice_volume(2, 30);
    fm_set_voice_pitch(1, 0x3000);
    fm_note_on(1, 70);
    fm_note_on(6, 40);
    fm_set_wave_select(0);

    fm_init();
    EXPECT_EQ(registers(), first);
    EXPECT_EQ(volumes.voice_volume, volumes_before);
    EXPECT_EQ(instruments.slot_params, params);
    EXPECT_EQ(pitch.fnum_table, table);
    EXPECT_EQ(pitch.voice_key_on[1], 0);
    EXPECT_EQ(pitch.voice_halftones[1], 0);
    EXPECT_EQ(pitch.voice_fnum_row[1], 0);
    EXPECT_EQ(pitch.voice_note[1], 0);
    EXPECT_EQ(driver.bend_range_steps, 25u);
    EXPECT_EQ(driver.rhythm_bits, 0);
    EXPECT_EQ(driver.percussive_mode, 0);
    EXPECT_EQ(driver.am_depth_flag | driver.vib_depth_flag | driver.note_select_flag, 0);
    EXPECT_EQ(driver.wave_select_bits, 0x20u);
    EXPECT_EQ(driver.voice_count, 18u);
}

// The zero run from 0x01 to 0xF5 passes over 0xB0 and so releases voice 0. Voice 9 is keyed
// through 0x1B0, whose key-on bit 0x20 survives the reset.
TEST_F(Reset, InitKeysOffOnlyTheFirstBank) {
    detect(OplKind::opl3);
    fm_init();
    fm_note_on(0, 60);
    fm_note_on(9, 60);
    fm_init();
    EXPECT_EQ(chip_reg(0x0B0) & 0x20, 0);
    EXPECT_EQ(chip_reg(0x1B0) & 0x20, 0x20);
}

TEST_F(Reset, ShutdownRepeatsTheResetThenLeavesOpl3Mode) {
    for (OplKind kind : {OplKind::opl2, OplKind::opl3}) {
        detect(kind);
        fm_init();
        std::vector<Reg> init = regs();
        clear();
        fm_shutdown();
        std::vector<Reg> w = regs();
        if (kind == OplKind::opl3) {
            // Leaving OPL3 mode is one extra write at the very end. On an OPL2 that second-bank
            // write is dropped, so both lists have equal length there.
            ASSERT_EQ(w.size(), init.size() + 1);
            EXPECT_EQ(w.back(), (Reg{0x105, 0x00}));
            w.pop_back();
        }
        EXPECT_EQ(w, init);
    }
}

struct ModeCase {
    OplKind kind;
    std::uint8_t mode;
    std::uint32_t voices;
};

class ModeVoices : public Reset, public ::testing::WithParamInterface<ModeCase> {};

// Any non-zero mode counts as percussive and is stored unchanged, such as 0x80. Three melodic
// channels then give way to five drum voices: 9 - 3 + 5 = 11 on an OPL2 and 18 - 3 + 5 = 20 on an
// OPL3.
TEST_P(ModeVoices, VoiceCountFollowsModeAndChip) {
    const ModeCase& c = GetParam();
    detect(c.kind);
    fm_init();
    std::int32_t kind = driver.opl_chip_kind;
    fm_set_mode(c.mode);
    EXPECT_EQ(driver.voice_count, c.voices);
    EXPECT_EQ(driver.percussive_mode, c.mode);
    EXPECT_EQ(driver.opl_chip_kind, kind);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeVoices,
                         ::testing::Values(ModeCase{OplKind::opl2, 0, 9},
                                           ModeCase{OplKind::opl2, 1, 11},
                                           ModeCase{OplKind::opl2, 0x80, 11},
                                           ModeCase{OplKind::opl3, 0, 18},
                                           ModeCase{OplKind::opl3, 1, 20},
                                           ModeCase{OplKind::opl3, 0xFF, 20}));

TEST_F(Reset, PercussiveModeMutesVoicesAndPresetsTheDrumChannels) {
    detect(OplKind::opl2);
    fm_init();
    fm_note_on(3, 60);
    // Set by hand so that the mode change has drum bits to clear.
    driver.rhythm_bits = 0x1F;
    clear();
    fm_set_mode(1);
    // 0xBD first: rhythm on, every drum bit cleared.
    ASSERT_FALSE(regs().empty());
    EXPECT_EQ(regs()[0], (Reg{0x0BD, 0x20}));
    EXPECT_EQ(driver.rhythm_bits, 0);
    for (std::uint32_t v = 0; v < driver.voice_count; ++v)
        EXPECT_EQ(volumes.voice_volume[v], 0) << v;
    // Channel 8 at note 24 (block 2, F-number 343), channel 7 at 31 (block 2, 515), keys off.
    EXPECT_EQ(chip_reg(0x0A8), 0x57);
    EXPECT_EQ(chip_reg(0x0B8), 0x09);
    EXPECT_EQ(chip_reg(0x0A7), 0x03);
    EXPECT_EQ(chip_reg(0x0B7), 0x0A);
    EXPECT_EQ(pitch.voice_note[8], 24);
    EXPECT_EQ(pitch.voice_note[7], 31);
    // The drum instruments are in their slots: the snare drum's MULT 12 at slot 16 (0x34).
    EXPECT_EQ(chip_reg(0x034), 0x0C);
    EXPECT_EQ(instruments.slot_params[16][PARAM_MULT], 0x0C);
    EXPECT_EQ(instruments.slot_params[12][PARAM_AR], 0x0A); // bass drum modulator
    // Muted: the melodic voices' carriers and the drums' single slots at full attenuation.
    EXPECT_EQ(chip_reg(0x043) & 0x3F, 63);
    EXPECT_EQ(chip_reg(0x054) & 0x3F, 63);
}

} // namespace
