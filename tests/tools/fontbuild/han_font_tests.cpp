#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <vector>

#include "tests/tools/fontbuild/fixture.h"
#include "tools/fontbuild/han_font.h"

namespace {

using fontbuild::Cell16;
using fontbuild::HanFont;
using fontbuild::SyllableTarget;

// The C library's Johab code of a character, 0 when it has none.
std::uint16_t iconv_johab(iconv_t cd, char32_t c) {
    char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                  static_cast<char>(c >> 16 & 0xFF), 0};
    unsigned char out[4] = {};
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = 4, out_left = 4;
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return 0;
    return 4 - out_left == 2 ? static_cast<std::uint16_t>(out[0] << 8 | out[1]) : 0;
}

std::vector<SyllableTarget> all_syllables(const HanFont& font) {
    std::vector<SyllableTarget> targets;
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
        const std::uint16_t code = fontbuild::johab_of_syllable(c);
        targets.push_back({code, fontbuild::compose_syllable(font, code)});
    }
    return targets;
}

// A fixed pseudo-random sequence, so that the synthetic fonts are the same every run.
struct Bits {
    std::uint32_t state = 12345;
    std::uint16_t next() {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint16_t>(state >> 16);
    }
};

TEST(HanFont, SyllablesUseTheSlotsOfTheirSets) {
    struct Case {
        std::uint16_t code;
        int initial, medial, final_; // file offsets / 32, -1 when absent
    };
    using fontbuild::final_slot;
    using fontbuild::initial_slot;
    using fontbuild::medial_slot;
    const Case cases[] = {
        {0x8441, -1, -1, -1},                                                 // all fill
        {0x8841, initial_slot(0, 1), -1, -1},                                 // ㄱ alone
        {0x8442, -1, -1, final_slot(0, 1)},                                   // final ㄱ alone
        {0x8861, 1, 161, -1},                // 가: bytes 32 and 5120 + 32
        {0x8862, 101, 205, 249},             // 각: bytes 3232, 5120 + 1440 and 7936 + 32
        {0x9061, initial_slot(0, 3), medial_slot(1, 1), -1},                  // 나
        {0x96A1, initial_slot(4, 4), medial_slot(1, 15), -1},                 // 둬
        {0xC69C, initial_slot(6, 16), medial_slot(2, 14), final_slot(3, 26)}, // 쿺
        {0xD3BD, initial_slot(5, 19), medial_slot(3, 21), final_slot(1, 27)}, // 힣
    };
    for (const Case& c : cases) {
        const fontbuild::SyllableSlots s = fontbuild::syllable_slots(c.code);
        EXPECT_EQ(s[0], c.initial) << std::hex << c.code;
        EXPECT_EQ(s[1], c.medial) << std::hex << c.code;
        EXPECT_EQ(s[2], c.final_) << std::hex << c.code;
    }
}

TEST(HanFont, SyllableCodesAgreeWithTheCLibrarysJohab) {
    iconv_t cd = iconv_open("JOHAB", "UTF-32LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
        const std::uint16_t code = fontbuild::johab_of_syllable(c);
        ASSERT_EQ(code, iconv_johab(cd, c)) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_TRUE(fontbuild::is_hangul_code(code));
    }
    iconv_close(cd);
    EXPECT_EQ(fontbuild::johab_of_syllable(0xABFF), 0);
    EXPECT_EQ(fontbuild::johab_of_syllable(0xD7A4), 0);
}

TEST(HanFont, InvalidFieldsAreNotHangul) {
    EXPECT_TRUE(fontbuild::is_hangul_code(0x8441));
    EXPECT_FALSE(fontbuild::is_hangul_code(0x0441)); // no bit 15
    EXPECT_FALSE(fontbuild::is_hangul_code(0x8452)); // final field 18
    EXPECT_FALSE(fontbuild::is_hangul_code(0x8501)); // medial field 8
    EXPECT_FALSE(fontbuild::is_hangul_code(0xD441)); // initial field 21
}

TEST(HanFont, CompositionCopiesTheInitialAndOrsTheRest) {
    HanFont font;
    font.slots[fontbuild::initial_slot(5, 1)][0] = 0x8000;
    font.slots[fontbuild::medial_slot(2, 1)][0] = 0x0001;
    font.slots[fontbuild::final_slot(0, 1)][15] = 0x00F0;
    const Cell16 gak = fontbuild::compose_syllable(font, 0x8862);
    EXPECT_EQ(gak[0], 0x8001);
    EXPECT_EQ(gak[15], 0x00F0);
    // Without an initial the cell starts blank; all fill gives a blank cell.
    const Cell16 final_only = fontbuild::compose_syllable(font, 0x8442);
    EXPECT_EQ(final_only[0], 0);
    EXPECT_EQ(final_only[15], 0x00F0);
    EXPECT_EQ(fontbuild::compose_syllable(font, 0x8441), Cell16{});
}

TEST(HanFont, FitPutsInkWhereItDoesNotSpoilOtherSyllables) {
    // 가 and 갸 have the pixel, 개 has not; all three share the initial ㄱ
    // of set 0. Only the medial glyphs can carry it without error.
    Cell16 ink{};
    ink[0] = 0x8000;
    const std::vector<SyllableTarget> targets = {
        {0x8861, ink}, {0x88A1, ink}, {0x8881, Cell16{}}}; // 가 갸 개
    const HanFont font = fontbuild::fit_han_font(targets);
    const fontbuild::Fidelity f = fontbuild::measure_fidelity(font, targets);
    EXPECT_EQ(f.exact, 3);
    EXPECT_EQ(font.slots[fontbuild::initial_slot(0, 1)][0], 0);
    EXPECT_EQ(font.slots[fontbuild::medial_slot(0, 1)][0], 0x8000);
}

TEST(HanFont, FitFollowsTheMajorityWhenTargetsDisagree) {
    Cell16 ink{};
    ink[7] = 0x0100;
    const std::vector<SyllableTarget> targets = {{0x8861, ink}, {0x8861, Cell16{}}, {0x8861, ink}};
    const HanFont font = fontbuild::fit_han_font(targets);
    EXPECT_EQ(fontbuild::compose_syllable(font, 0x8861), ink);
    const fontbuild::Fidelity f = fontbuild::measure_fidelity(font, targets);
    EXPECT_EQ(f.syllables, 3);
    EXPECT_EQ(f.exact, 2);
    EXPECT_EQ(f.wrong_pixels, 1);
}

TEST(HanFont, FitKeepsHeldGlyphsAndFitsTheOthersAroundThem) {
    // 가 and 갸 share the bar of row 2. With ㄱ of set 0 held blank, the
    // medials carry it; a held pixel that no syllable has stays.
    Cell16 bar{};
    bar[2] = 0x7F00;
    Cell16 a = bar, ya = bar;
    a[5] = 0x0010;
    ya[6] = 0x0010;
    const std::vector<SyllableTarget> targets = {{0x8861, a}, {0x88A1, ya}}; // 가 갸
    fontbuild::FitOptions options;
    options.held[fontbuild::initial_slot(0, 1)] = true;
    Cell16 speck{};
    speck[15] = 0x0001;
    options.held[fontbuild::final_slot(0, 1)] = true;
    options.held_glyphs.slots[fontbuild::final_slot(0, 1)] = speck;
    const HanFont font = fontbuild::fit_han_font(targets, options);
    EXPECT_EQ(font.slots[fontbuild::initial_slot(0, 1)], Cell16{});
    EXPECT_EQ(font.slots[fontbuild::medial_slot(0, 1)], a);
    EXPECT_EQ(font.slots[fontbuild::medial_slot(0, 3)], ya);
    EXPECT_EQ(font.slots[fontbuild::final_slot(0, 1)], speck);
    EXPECT_EQ(fontbuild::measure_fidelity(font, targets).exact, 2);
}

TEST(HanFont, FitFindsAnExactFontWhenOneExistsDespiteOverlaps) {
    // Sparse components that overlap freely: their ORs can be reproduced
    // exactly (by them, if by nothing else), so the fit must find a way.
    HanFont known;
    Bits bits;
    for (Cell16& c : known.slots)
        for (std::uint16_t& row : c)
            row = static_cast<std::uint16_t>(bits.next() & bits.next() & bits.next());
    const std::vector<SyllableTarget> targets = all_syllables(known);
    const HanFont fitted = fontbuild::fit_han_font(targets);
    const fontbuild::Fidelity f = fontbuild::measure_fidelity(fitted, targets);
    EXPECT_EQ(f.syllables, 11172);
    EXPECT_EQ(f.exact, 11172);
    EXPECT_EQ(f.wrong_pixels, 0);
    // Glyph 0 of a set stands for an absent component: no syllable uses it.
    auto slot = [&](int s) { return fitted.slots[static_cast<std::size_t>(s)]; };
    for (int set = 0; set < 8; ++set) EXPECT_EQ(slot(fontbuild::initial_slot(set, 0)), Cell16{});
    for (int set = 0; set < 4; ++set) {
        EXPECT_EQ(slot(fontbuild::medial_slot(set, 0)), Cell16{});
        EXPECT_EQ(slot(fontbuild::final_slot(set, 0)), Cell16{});
    }
}

TEST(HanFont, FileHoldsTheSlotsInOrderAndReadsBack) {
    HanFont font;
    font.slots[fontbuild::initial_slot(5, 1)][0] = 0x1234;
    font.slots[fontbuild::final_slot(3, 27)][15] = 0xABCD;
    const std::vector<std::uint8_t> bytes = fontbuild::han_font_bytes(font);
    ASSERT_EQ(bytes.size(), fontbuild::HAN_FONT_BYTES);
    EXPECT_EQ(bytes[3232], 0x12);
    EXPECT_EQ(bytes[3233], 0x34);
    EXPECT_EQ(bytes[11518], 0xAB); // last glyph of the last final set, last row
    EXPECT_EQ(bytes[11519], 0xCD);
    EXPECT_EQ(fontbuild::han_font_from_bytes(bytes).slots, font.slots);
}

TEST(HanFont, TargetsAreTheSyllablesTheHexFontHas) {
    const std::vector<SyllableTarget> targets =
        fontbuild::syllable_targets(fontbuild_test::small_font());
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].code, 0x8861); // 가
    EXPECT_EQ(targets[1].code, 0x8862); // 각
    EXPECT_EQ(targets[0].cell[1], 0x7C10);
}

} // namespace
