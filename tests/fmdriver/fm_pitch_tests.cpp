#include "fm_fixture.h"

namespace {

using namespace fmdriver;
using fmtest::FmFixture;
using fmtest::Reg;
using machine::OplKind;

class Pitch : public FmFixture {};

TEST_F(Pitch, TablesHoldTheTellingRows) {
    fm_build_pitch_tables();
    EXPECT_EQ(fm_fnum_base(0, 100), 2745);
    EXPECT_EQ(fm_fnum_base(4, 100), 2752);
    EXPECT_EQ(fm_fnum_base(48, 100), 2824);
    EXPECT_EQ(fm_fnum_base(96, 100), 2903);
    EXPECT_EQ(pitch.fnum_table[0],
              (FnumRow{343, 364, 385, 408, 433, 459, 486, 515, 546, 579, 614, 650}));
    EXPECT_EQ(pitch.fnum_table[1],
              (FnumRow{344, 365, 387, 410, 434, 460, 488, 517, 548, 581, 615, 652}));
    EXPECT_EQ(pitch.fnum_table[12],
              (FnumRow{353, 374, 397, 420, 445, 472, 500, 530, 562, 596, 631, 669}));
    EXPECT_EQ(pitch.fnum_table[24],
              (FnumRow{363, 385, 408, 432, 458, 485, 514, 545, 578, 612, 649, 688}));
    for (const FnumRow& row : pitch.fnum_table)
        for (std::size_t s = 0; s < row.size(); ++s) {
            EXPECT_GE(row[s], 343);
            EXPECT_LE(row[s], 688);
            if (s == 0) continue;
            EXPECT_GT(row[s], row[s - 1]);
        }
    EXPECT_EQ(pitch.note_block[95], 7);
    EXPECT_EQ(pitch.note_semitone[95], 11);
    EXPECT_EQ(pitch.note_block[48], 4);
    EXPECT_EQ(pitch.note_semitone[50], 2);
}

TEST_F(Pitch, FnumBaseWithNoDivisorIsZero) {
    EXPECT_EQ(fm_fnum_base(4, 0), 0);
}

TEST_F(Pitch, NoteOnOfTheWorkedEventWritesFrequencyThenKeyOn) {
    start(OplKind::opl2);
    fm_note_on(3, 60);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A3, 0x57}, {0x0B3, 0x31}}));
    EXPECT_EQ(spy.accesses.size(), 2u * 54);
    EXPECT_EQ(pitch.voice_note[3], 48);
    EXPECT_EQ(pitch.voice_key_on[3], 1);
    clear();
    fm_note_off(3);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A3, 0x57}, {0x0B3, 0x11}}));
    EXPECT_EQ(pitch.voice_key_on[3], 0);
}

struct NoteCase {
    std::int32_t note;
    std::uint8_t stored;
    std::uint8_t a0, b0;
};

class NoteIndex : public Pitch, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteIndex, NoteIsShiftedAndClampedToTheTable) {
    const NoteCase& c = GetParam();
    start(OplKind::opl3);
    fm_note_on(11, c.note); // second bank, channel 2
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x1A2, c.a0}, {0x1B2, c.b0}}));
    EXPECT_EQ(pitch.voice_note[11], c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NoteIndex,
    ::testing::Values(
        // note, voice_note, 0xA0, 0xB0
        NoteCase{60, 48, 0x57, 0x31}, NoteCase{12, 0, 0x57, 0x21}, NoteCase{5, 0, 0x57, 0x21},
        NoteCase{-40, 0, 0x57, 0x21}, NoteCase{13, 1, 0x6C, 0x21}, NoteCase{107, 95, 0x8A, 0x3E},
        NoteCase{127, 115, 0x8A, 0x3E}, NoteCase{0x7FFFFFFF, 0xF3, 0x8A, 0x3E}));

struct BendCase {
    std::uint32_t range;
    std::uint32_t bend;
    std::int32_t halftones;
    std::int32_t row;
};

class Bend : public Pitch, public ::testing::WithParamInterface<BendCase> {};

TEST_P(Bend, BendSplitsIntoSemitonesAndARow) {
    const BendCase& c = GetParam();
    start(OplKind::opl2);
    fm_set_bend_range(c.range);
    fm_note_on(2, 72); // index 60: block 5, semitone 0
    clear();
    fm_set_voice_pitch(2, c.bend);
    EXPECT_EQ(pitch.voice_halftones[2], c.halftones);
    EXPECT_EQ(pitch.voice_fnum_row[2], c.row);
    std::int32_t n = 60 + c.halftones;
    std::int32_t fnum = pitch.fnum_table[c.row][n % 12];
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A2, std::uint8_t(fnum & 0xFF)},
                                        {0x0B2, std::uint8_t(0x20 | (n / 12) * 4 | fnum >> 8)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Bend,
    ::testing::Values(
        // range, bend, semitones, row
        BendCase{1, 0x2000, 0, 0}, BendCase{1, 0x1FFF, 0, 0}, BendCase{1, 0x2001, 0, 0},
        BendCase{1, 0x2000 + 328, 0, 1}, BendCase{1, 0x2000 + 327, 0, 0},
        BendCase{1, 0, -1, 0}, BendCase{1, 0x2000 - 328, -1, 24}, BendCase{1, 0x3FFF, 0, 24},
        BendCase{1, 0x4000, 0, 24}, BendCase{1, 0xFFFFFFFFu, 0, 24},
        BendCase{12, 0, -12, 0}, BendCase{12, 0x3FFF, 11, 24},
        BendCase{2, 0x1000, -1, 0}, BendCase{2, 0x1000 - 164, -2, 24},
        BendCase{5, 0x3000, 2, 12}));

TEST_F(Pitch, BendCacheFollowsTheRange) {
    start(OplKind::opl2);
    fm_set_voice_pitch(1, 0);
    EXPECT_EQ(pitch.voice_halftones[1], -1);
    fm_set_bend_range(2);
    fm_set_voice_pitch(2, 0); // same bend, new product
    EXPECT_EQ(pitch.voice_halftones[2], -2);
    fm_set_voice_pitch(3, 0);
    EXPECT_EQ(pitch.voice_halftones[3], -2);
    EXPECT_EQ(pitch.voice_halftones[1], -1); // a voice keeps its bend
}

TEST_F(Pitch, BendBeyondTheTableSoundsAtTheClampedIndex) {
    start(OplKind::opl2);
    fm_set_bend_range(12);
    fm_note_on(0, 127);
    clear();
    fm_set_voice_pitch(0, 0x3FFF); // 115 + 11, heard as 95 in row 24: F-number 688
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A0, 0xB0}, {0x0B0, 0x3E}}));
    fm_note_on(1, 12);
    clear();
    fm_set_voice_pitch(1, 0); // 0 - 12, heard as 0 in row 0
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A1, 0x57}, {0x0B1, 0x21}}));
}

TEST_F(Pitch, PitchChangeKeepsTheKeyState) {
    start(OplKind::opl2);
    fm_note_on(4, 60);
    fm_set_voice_pitch(4, 0x3FFF);
    EXPECT_EQ(chip_reg(0x0B4) & 0x20, 0x20);
    fm_note_off(4);
    clear();
    fm_set_voice_pitch(4, 0x2000);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A4, 0x57}, {0x0B4, 0x11}}));
    // A bend survives the next note-on.
    fm_set_voice_pitch(4, 0x3FFF);
    fm_note_on(4, 60);
    EXPECT_EQ(chip_reg(0x0A4), 0x6B); // row 24: 363
}

struct DrumCase {
    std::uint32_t voice;
    std::int32_t note;
    std::vector<Reg> writes;
    std::uint8_t note_stored_at_voice;
};

class DrumNoteOn : public Pitch, public ::testing::WithParamInterface<DrumCase> {};

TEST_P(DrumNoteOn, StrikesThroughTheRhythmRegister) {
    const DrumCase& c = GetParam();
    start(OplKind::opl2, 1);
    std::uint8_t snare_note = pitch.voice_note[7];
    fm_note_on(c.voice, c.note);
    EXPECT_EQ(regs(), c.writes);
    EXPECT_EQ(pitch.voice_key_on[c.voice], 1);
    if (c.voice == 7)
        EXPECT_EQ(pitch.voice_note[7], snare_note);
    else
        EXPECT_EQ(pitch.voice_note[c.voice], c.note_stored_at_voice);
    // Note-off clears the bit again and writes no frequency.
    clear();
    fm_note_off(c.voice);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0BD, 0x20}}));
    EXPECT_EQ(pitch.voice_key_on[c.voice], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drums, DrumNoteOn,
    ::testing::Values(
        // bass drum: channel 6 at index 36 (block 3), key off; BD bit
        DrumCase{6, 48, {{0x0A6, 0x57}, {0x0B6, 0x0D}, {0x0BD, 0x30}}, 36},
        // snare drum: its bit alone
        DrumCase{7, 60, {{0x0BD, 0x28}}, 0},
        // tom-tom at index 24 and channel 7 seven semitones up, both keyed off
        DrumCase{8, 36, {{0x0A8, 0x57}, {0x0B8, 0x09}, {0x0A7, 0x03}, {0x0B7, 0x0A}, {0x0BD, 0x24}},
                 24},
        // top cymbal and hi-hat: the note is kept, no frequency
        DrumCase{9, 50, {{0x0BD, 0x22}}, 38}, DrumCase{10, 10, {{0x0BD, 0x21}}, 0}));

TEST_F(Pitch, DrumsStruckTogetherShareTheRhythmRegister) {
    start(OplKind::opl3, 1);
    fm_note_on(6, 40);
    fm_note_on(6, 40); // no note-off between: 0xBD unchanged
    fm_note_on(10, 40);
    fm_note_off(6);
    EXPECT_EQ(values_of(0x0BD), (std::vector<std::uint8_t>{0x30, 0x30, 0x31, 0x21}));
    EXPECT_EQ(values_of(0x1BD), (std::vector<std::uint8_t>{0x30, 0x30, 0x31, 0x21}));
    EXPECT_EQ(driver.rhythm_bits, 0x01);
}

TEST_F(Pitch, DrumVoicesOtherThanTheBassDrumIgnoreBends) {
    start(OplKind::opl2, 1);
    fm_set_voice_pitch(1, 0x3FFF); // fills the bend cache
    std::int32_t cache_key = pitch.bend_cache_key;
    for (std::uint32_t voice : {7u, 8u, 9u, 10u}) {
        fm_set_voice_pitch(voice, 0);
        EXPECT_EQ(pitch.voice_halftones[voice], 0) << voice;
        EXPECT_EQ(pitch.voice_fnum_row[voice], 0) << voice;
    }
    EXPECT_EQ(pitch.bend_cache_key, cache_key);
    EXPECT_EQ(values_of(0x0A7).size() + values_of(0x0A8).size(), 0u);
}

TEST_F(Pitch, BassDrumBendKeepsKeyOnClear) {
    start(OplKind::opl2, 1);
    fm_note_on(6, 48);
    clear();
    fm_set_voice_pitch(6, 0x3FFF);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A6, 0x6B}, {0x0B6, 0x0D}}));
}

TEST_F(Pitch, MelodicVoicesAboveTheDrumsPlayInPercussiveMode) {
    start(OplKind::opl3, 1);
    fm_note_on(11, 60); // second bank, channel 0
    fm_note_on(5, 60);
    EXPECT_EQ(regs(),
              (std::vector<Reg>{{0x1A0, 0x57}, {0x1B0, 0x31}, {0x0A5, 0x57}, {0x0B5, 0x31}}));
}

TEST_F(Pitch, SilenceWritesZeroAndKeysOff) {
    start(OplKind::opl2);
    fm_note_on(3, 60);
    clear();
    fm_silence_voice(3);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x0A3, 0x00}, {0x0B3, 0x00}}));
    EXPECT_EQ(pitch.voice_key_on[3], 0);
}

TEST_F(Pitch, VoicesBeyondTheArraysAreIgnored) {
    start(OplKind::opl3);
    fm_note_on(20, 60);
    fm_note_off(20);
    fm_set_voice_pitch(0xFFFFFFFFu, 0);
    fm_set_voice_freq(25, 10, 1);
    fm_silence_voice(20);
    EXPECT_TRUE(spy.accesses.empty());
}

} // namespace
