/*
 * Checks how a voice's volume turns into the attenuation written to its operators. The fixture
 * starts the driver on an emulated chip, a timbre supplies the base level, and the volume call
 * rewrites the level registers from both. Which operators are scaled depends on the connection for
 * melodic voices and on the drum's slots in percussive mode. The expected numbers follow one rule:
 * loudness is 63 - TL, scaled as (loudness * volume + 64) >> 7, and the result is taken from 63
 * again.
 */
#include "fm_fixture.h"

namespace {

using namespace fmdriver;
using fmtest::FmFixture;
using fmtest::Reg;
using machine::OplKind;

class Volume : public FmFixture {};

TEST_F(Volume, EventVolumeScalesTheCarrierOnly) {
    // For volume 100 the carrier's loudness 63 gives (6300 + 64) >> 7 = 49, and 63 - 49 = 14, or
    // 0x0E.
    start(OplKind::opl2);
    fm_set_voice_volume(3, 100);
    // The FM-connected modulator keeps its own level; the carrier's 0 becomes 14.
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x048, 0x4F}, {0x04B, 0x0E}}));
    EXPECT_EQ(volumes.voice_volume[3], 100);
}

struct LevelCase {
    std::uint8_t tl;
    std::uint32_t volume;
    std::uint8_t attenuation;
};

class CarrierLevel : public Volume, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CarrierLevel, LoudnessIsScaledAndRoundedHalvesUp) {
    const LevelCase& c = GetParam();
    start(OplKind::opl3);
    Timbre t = DEFAULT_TIMBRE;
    t[TIMBRE_CARRIER + PARAM_TL] = c.tl;
    // KSL 2 occupies the top two bits as 0x80 and has to survive each rewrite of the level.
    t[TIMBRE_CARRIER + PARAM_KSL] = 2;
    fm_set_voice_timbre(1, t.data());
    fm_set_voice_volume(1, c.volume);
    EXPECT_EQ(chip_reg(0x044), 0x80 | c.attenuation);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, CarrierLevel,
    ::testing::Values(
        // TL, volume, attenuation written
        LevelCase{0, 127, 0}, LevelCase{0, 64, 31}, LevelCase{10, 100, 22},
        LevelCase{20, 90, 33}, LevelCase{0, 0, 63}, LevelCase{63, 127, 63},
        LevelCase{37, 127, 37}, LevelCase{0x7F, 127, 63}, // TL cut to 6 bits
        LevelCase{0, 200, 0}, LevelCase{10, 0xFFFFFFFFu, 10}));

TEST_F(Volume, VolumeAbove127IsStoredAs127) {
    start(OplKind::opl2);
    fm_set_voice_volume(2, 127);
    // The second call must produce the same writes again, so setting an unchanged volume still
    // reaches the chip.
    std::vector<Reg> full = regs();
    clear();
    fm_set_voice_volume(2, 200);
    EXPECT_EQ(volumes.voice_volume[2], 127);
    EXPECT_EQ(regs(), full);
}

TEST_F(Volume, AdditiveModulatorFollowsTheVolume) {
    start(OplKind::opl2);
    Timbre t = DEFAULT_TIMBRE; // modulator TL 15, KSL 1
    fm_set_voice_timbre(0, t.data());
    fm_set_voice_volume(0, 0);
    EXPECT_EQ(chip_reg(0x040), 0x4F);
    // A cleared FM parameter makes the modulator audible by itself, so it is scaled too. At volume
    // 0 its attenuation becomes 63, and with KSL 1 that is 0x7F.
    t[PARAM_FM] = 0;
    fm_set_voice_timbre(0, t.data()); // the level is already scaled when loaded
    EXPECT_EQ(chip_reg(0x040), 0x7F);
    fm_set_voice_volume(0, 64);
    EXPECT_EQ(chip_reg(0x040), 0x40 | (63 - ((48 * 64 + 64) >> 7)));
}

TEST_F(Volume, PercussionSlotsFollowTheirDrumVoice) {
    start(OplKind::opl2, 1);
    // An FM-connected instrument on the hi-hat and tom-tom is scaled all the same.
    Timbre t = DEFAULT_TIMBRE; // modulator TL 15, FM connection
    fm_set_voice_timbre(10, t.data());
    fm_set_voice_timbre(8, t.data());
    clear();
    fm_set_voice_volume(10, 64);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x051, 0x40 | (63 - ((48 * 64 + 64) >> 7))}}));
    clear();
    // Full volume keeps the timbre's level: (48 * 127 + 64) >> 7 = 48, and 63 - 48 is TL 15 again.
    fm_set_voice_volume(8, 127);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x052, 0x4F}}));
}

TEST_F(Volume, EachDrumVoiceWritesOnlyItsOwnSlots) {
    struct Case {
        std::uint32_t voice;
        std::vector<std::uint16_t> regs;
    };
    start(OplKind::opl2, 1);
    // Voice 6 has two operators and the other drums one each. Voice 5 is still melodic in this
    // mode and writes both of its own.
    for (const Case& c : {Case{6, {0x050, 0x053}}, Case{7, {0x054}}, Case{8, {0x052}},
                          Case{9, {0x055}}, Case{10, {0x051}}, Case{5, {0x04A, 0x04D}}}) {
        clear();
        fm_set_voice_volume(c.voice, 90);
        std::vector<std::uint16_t> written;
        for (const Reg& r : regs()) written.push_back(r.reg);
        EXPECT_EQ(written, c.regs) << c.voice;
    }
}

TEST_F(Volume, VoicesOutsideTheModeKeepTheirVolume) {
    start(OplKind::opl2);
    // Melodic mode on an OPL2 has voices 0 to 8. Voices 9 and 19 have table entries but are out of
    // range for the mode, and the largest value shows that the index is checked before use.
    fm_set_voice_volume(9, 10);
    fm_set_voice_volume(19, 10);
    fm_set_voice_volume(0xFFFFFFFFu, 10);
    EXPECT_TRUE(spy.accesses.empty());
    EXPECT_EQ(volumes.voice_volume[9], 127);
    EXPECT_EQ(volumes.voice_volume[19], 127);
}

} // namespace
