#include <algorithm>

#include "fm_fixture.h"

namespace {

using namespace fmdriver;
using fmtest::FmFixture;
using fmtest::Reg;
using machine::OplKind;

class Instruments : public FmFixture {};

// A timbre built from its two halves and waves.
Timbre make_timbre(std::array<std::uint8_t, 13> modulator, std::array<std::uint8_t, 13> carrier,
                   std::uint8_t modulator_wave = 0, std::uint8_t carrier_wave = 0) {
    Timbre t{};
    for (std::size_t i = 0; i < 13; ++i) {
        t[i] = modulator[i];
        t[13 + i] = carrier[i];
    }
    t[26] = modulator_wave;
    t[27] = carrier_wave;
    return t;
}

TEST_F(Instruments, DefaultTimbreInVoice0WritesEachSlotInOrder) {
    start(OplKind::opl3);
    fm_set_voice_timbre(0, DEFAULT_TIMBRE.data());
    std::vector<Reg> expected{
        // slot 0, the modulator
        {0x0E0, 0x00}, {0x060, 0xF1}, {0x080, 0x53}, {0x0BD, 0x00}, {0x1BD, 0x00},
        {0x008, 0x00}, {0x108, 0x00}, {0x040, 0x4F}, {0x0C0, 0x36}, {0x020, 0x01},
        // slot 3, the carrier: no 0xC0
        {0x0E3, 0x00}, {0x063, 0xF2}, {0x083, 0x74}, {0x0BD, 0x00}, {0x1BD, 0x00},
        {0x008, 0x00}, {0x108, 0x00}, {0x043, 0x00}, {0x023, 0x11}};
    EXPECT_EQ(regs(), expected);
}

TEST_F(Instruments, FieldsAreCutToTheirRegisterBits) {
    start(OplKind::opl3);
    Timbre t = make_timbre(
        // KSL  MULT  FB    AR    SL    EG    DR    RR    TL    AM    VIB   KSR   FM
        {0x05, 0x1F, 0x0B, 0x13, 0x21, 0x02, 0x1A, 0x17, 0x7F, 0x00, 0x04, 0x00, 0x01},
        {0x03, 0x02, 0x07, 0x0F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00}, 7, 6);
    fm_set_voice_timbre(4, t.data()); // slots 7 and 10: offsets 0x09 and 0x0C
    EXPECT_EQ(chip_reg(0x029), 0x6F); // VIB, EG, MULT 0x0F
    EXPECT_EQ(chip_reg(0x069), 0x3A);
    EXPECT_EQ(chip_reg(0x089), 0x17);
    EXPECT_EQ(chip_reg(0x049), 0x7F); // KSL 5 x 64 cut to 0x40, TL 0x3F
    EXPECT_EQ(chip_reg(0x0E9), 0x03);
    // Feedback and connection come from the modulator only: FB 0x0B x 2 AND 0xCF, FM on.
    EXPECT_EQ(chip_reg(0x0C4), 0x36);
    EXPECT_EQ(chip_reg(0x02C), 0x92); // AM, KSR, MULT 2
    EXPECT_EQ(chip_reg(0x04C), 0xC0); // KSL 3, TL 0 at volume 127
    EXPECT_EQ(chip_reg(0x0EC), 0x02);
    EXPECT_EQ(instruments.slot_params[7][PARAM_WAVE], 3);
    EXPECT_EQ(instruments.slot_params[10][PARAM_FB], 0x07);
}

TEST_F(Instruments, ConnectionAndFeedbackFormTheChannelRegister) {
    struct Case {
        std::uint8_t fb, fm, c0;
    };
    start(OplKind::opl3);
    for (Case c : {Case{3, 1, 0x36}, Case{3, 0, 0x37}, Case{8, 1, 0x30}, Case{7, 0, 0x3F},
                   Case{0, 0xFF, 0x30}}) {
        Timbre t = DEFAULT_TIMBRE;
        t[PARAM_FB] = c.fb;
        t[PARAM_FM] = c.fm;
        // The carrier's FB and FM bytes reach no register.
        t[TIMBRE_CARRIER + PARAM_FB] = 5;
        t[TIMBRE_CARRIER + PARAM_FM] = 0;
        fm_set_voice_timbre(2, t.data());
        EXPECT_EQ(chip_reg(0x0C2), c.c0) << int(c.fb) << "/" << int(c.fm);
    }
}

struct SingleSlotCase {
    std::uint32_t voice;
    std::uint32_t slot;
    std::uint16_t offset;
    std::uint16_t channel_reg; // 0 for none
};

class PercussionTimbre : public Instruments,
                         public ::testing::WithParamInterface<SingleSlotCase> {};

TEST_P(PercussionTimbre, LoadsOnlyTheModulatorHalfIntoTheSingleSlot) {
    const SingleSlotCase& c = GetParam();
    start(OplKind::opl3, 1);
    auto before = instruments.slot_params;
    Timbre t = make_timbre({0x00, 0x05, 0x02, 0x09, 0x03, 0x01, 0x04, 0x06, 0x10, 0, 0, 0, 0x01},
                           {0x01, 0x0E, 0x07, 0x01, 0x01, 0x00, 0x01, 0x01, 0x3F, 1, 1, 1, 0x00},
                           2, 3);
    fm_set_voice_timbre(c.voice, t.data());
    for (std::uint16_t base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
        std::vector<std::uint8_t> w = values_of(base + c.offset);
        EXPECT_EQ(w.size(), 1u) << std::hex << base;
    }
    EXPECT_EQ(chip_reg(0x20 + c.offset), 0x25);
    EXPECT_EQ(chip_reg(0x60 + c.offset), 0x94);
    EXPECT_EQ(chip_reg(0x80 + c.offset), 0x36);
    EXPECT_EQ(chip_reg(0xE0 + c.offset), 0x02);
    std::size_t operator_writes = 0;
    for (const Reg& r : regs()) operator_writes += r.reg >= 0x20 && r.reg <= 0x95;
    EXPECT_EQ(operator_writes, 4u);
    std::vector<std::uint8_t> c0;
    for (const Reg& r : regs())
        if (r.reg >= 0xC0 && r.reg <= 0xC8) c0.push_back(r.value);
    if (c.channel_reg) {
        ASSERT_EQ(c0.size(), 1u);
        EXPECT_EQ(chip_reg(c.channel_reg), 0x34); // FB 2, FM connection, outputs
    } else {
        EXPECT_TRUE(c0.empty());
    }
    for (std::uint32_t s = 0; s < 36; ++s) {
        if (s == c.slot) continue;
        EXPECT_EQ(instruments.slot_params[s], before[s]) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, PercussionTimbre,
                         ::testing::Values(SingleSlotCase{7, 16, 0x14, 0},      // snare drum
                                           SingleSlotCase{8, 14, 0x12, 0x0C8},  // tom-tom
                                           SingleSlotCase{9, 17, 0x15, 0},      // top cymbal
                                           SingleSlotCase{10, 13, 0x11, 0x0C7}  // hi-hat
                                           ));

TEST_F(Instruments, WaveIsWrittenOnlyWhileSelectionIsOn) {
    start(OplKind::opl3);
    Timbre t = DEFAULT_TIMBRE;
    t[TIMBRE_MODULATOR_WAVE] = 3;
    t[TIMBRE_CARRIER_WAVE] = 0x06;
    fm_set_wave_select(0);
    clear();
    fm_set_voice_timbre(0, t.data());
    EXPECT_EQ(values_of(0x0E0), std::vector<std::uint8_t>{0});
    EXPECT_EQ(values_of(0x0E3), std::vector<std::uint8_t>{0});
    EXPECT_EQ(instruments.slot_params[0][PARAM_WAVE], 3);
    EXPECT_EQ(instruments.slot_params[3][PARAM_WAVE], 2);
    // Turning selection on clears every wave; the stored one returns with the next update.
    fm_set_wave_select(1);
    EXPECT_EQ(chip_reg(0x0E0), 0);
    fm_update_slot(0);
    fm_update_slot(3);
    EXPECT_EQ(chip_reg(0x0E0), 3);
    EXPECT_EQ(chip_reg(0x0E3), 2);
}

TEST_F(Instruments, VoicesOutsideTheModeAreIgnored) {
    start(OplKind::opl2);
    auto before = instruments.slot_params;
    fm_set_voice_timbre(9, DEFAULT_TIMBRE.data());   // 9 voices on an OPL2
    fm_set_voice_timbre(19, DEFAULT_TIMBRE.data());
    fm_set_voice_timbre(1000, DEFAULT_TIMBRE.data());
    fm_set_voice_timbre(0, nullptr);
    EXPECT_TRUE(spy.accesses.empty());
    EXPECT_EQ(instruments.slot_params, before);
}

TEST_F(Instruments, OutputBitsAreSharedByChannelPartners) {
    struct Case {
        std::uint8_t mode;
        std::uint32_t voice;
        std::vector<std::uint32_t> voices_set;
        Reg written;
    };
    // The drum channels' modulators are additive (FM byte 0), so bit 0 is set.
    for (const Case& c : {Case{1, 7, {7, 10}, {0x0C7, 0x11}}, Case{1, 10, {7, 10}, {0x0C7, 0x11}},
                          Case{1, 9, {8, 9}, {0x0C8, 0x11}}, Case{1, 8, {8, 9}, {0x0C8, 0x11}},
                          Case{1, 2, {2}, {0x0C2, 0x16}}, Case{1, 13, {13}, {0x1C2, 0x16}},
                          Case{0, 12, {12}, {0x1C3, 0x16}}}) {
        driver_image = DriverImage{};
        start(OplKind::opl3, c.mode);
        fm_set_voice_output(c.voice, 0x10);
        for (std::uint32_t v = 0; v < VOICE_SLOTS; ++v) {
            bool set = std::find(c.voices_set.begin(), c.voices_set.end(), v) != c.voices_set.end();
            EXPECT_EQ(instruments.voice_output_bits[v], set ? 0x10 : 0x30) << c.voice << " " << v;
        }
        EXPECT_EQ(regs(), std::vector<Reg>{c.written}) << c.voice;
    }
}

TEST_F(Instruments, OutputBitsStayOnAnOpl2) {
    start(OplKind::opl2);
    fm_set_voice_output(3, 0x10);
    EXPECT_EQ(instruments.voice_output_bits[3], 0x30);
    EXPECT_TRUE(regs().empty());
}

TEST_F(Instruments, ParameterUpdateRewritesTheRegisterThatHoldsIt) {
    start(OplKind::opl3);
    using Regs = std::vector<std::uint16_t>;
    const std::array<Regs, 19> expected{{
        // index: registers written
        /*  0 */ {0x040}, {0x020}, {0x0C0}, {0x060}, {0x080}, {0x020}, {0x060},
        /*  7 */ {0x080}, {0x040}, {0x020}, {0x020}, {0x020}, {0x0C0}, {0x0E0},
        /* 14 */ {0x0BD, 0x1BD}, {0x0BD, 0x1BD}, {0x008, 0x108}, {0x0BD, 0x1BD},
        /* 18 */ {},
    }};
    auto before = instruments.slot_params;
    for (std::uint32_t index = 0; index < expected.size(); ++index) {
        clear();
        fm_update_slot_param(0, index);
        Regs written;
        for (const Reg& r : regs()) written.push_back(r.reg);
        EXPECT_EQ(written, expected[index]) << index;
    }
    EXPECT_EQ(instruments.slot_params, before);
}

} // namespace
