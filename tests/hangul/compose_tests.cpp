#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "glyph_checks.h"
#include "hangul/compose.h"
#include "hangul/text.h"

namespace {

using namespace hangul;
using hangul_test::Bitmap;
using hangul_test::Component;
using hangul_test::GlyphFixture;
using hangul_test::johab;

// --- classification --------------------------------------------------------

struct ClassCase {
    std::uint16_t code;
    int hangul, symbol, hanja;
};

constexpr ClassCase CLASS_CASES[] = {
    // code                 hangul symbol hanja
    {0x8441, 1, 0, 0},            // all three fields fill
    {0x8861, 1, 0, 0},            // 가
    {johab(20, 29, 29), 1, 0, 0}, // 힣, the last syllable
    {0x0861, 0, 0, 0},            // 가 without the Hangul flag
    {johab(2, 3, 18), 0, 0, 0},   // final field 18 is unused
    {johab(2, 8, 1), 0, 0, 0},    // medial field 8 is unused
    {johab(2, 1, 1), 0, 0, 0},    // medial field 1 is unused
    {johab(2, 3, 0), 0, 0, 0},    // final field 0 is unused
    {0x8061, 0, 0, 0},            // initial field 0 is unused
    {johab(21, 3, 1), 0, 0, 0},   // initial field 21: high byte D4h
    {0x0041, 0, 0, 0},
    {0xD480, 0, 0, 0},
    {0xD481, 0, 1, 0},
    {0xD4FE, 0, 1, 0},
    {0xD4FF, 0, 0, 0},
    {0xD831, 0, 0, 0},
    {0xD930, 0, 0, 0},
    {0xD931, 0, 1, 0},
    {0xD97F, 0, 1, 0}, // empty in the standard, accepted all the same
    {0xDEFE, 0, 1, 0},
    {0xDF31, 0, 0, 0},
    {0xE030, 0, 0, 0},
    {0xE031, 0, 0, 1},
    {0xE0FF, 0, 0, 0},
    {0xF9FE, 0, 0, 1},
    {0xFA31, 0, 0, 0},
};

TEST(CodeClasses, EachCodeFallsInAtMostOneClass) {
    for (const ClassCase& c : CLASS_CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code);
        EXPECT_EQ(is_hangul_code(c.code), c.hangul);
        EXPECT_EQ(is_symbol_code(c.code), c.symbol);
        EXPECT_EQ(is_hanja_code(c.code), c.hanja);
    }
}

TEST(CodeClasses, NoHangulCodeHasAHighByteOfD4OrMore) {
    for (std::uint32_t code = 0xD400; code <= 0xFFFF; ++code)
        ASSERT_EQ(is_hangul_code(static_cast<std::uint16_t>(code)), 0) << std::hex << code;
}

struct ByteClassCase {
    std::vector<std::uint8_t> text;
    std::int16_t position;
    int expected;
};

const ByteClassCase BYTE_CLASS_CASES[] = {
    {{0x41, 0xB0, 0xA1, 0x42}, 0, BYTE_SINGLE},
    {{0x41, 0xB0, 0xA1, 0x42}, 1, BYTE_LEAD},
    {{0x41, 0xB0, 0xA1, 0x42}, 2, BYTE_TRAIL},
    {{0x41, 0xB0, 0xA1, 0x42}, 3, BYTE_SINGLE},
    {{0xB0, 0x41}, 0, BYTE_LEAD},
    {{0xB0, 0x41}, 1, BYTE_TRAIL}, // a low byte after a lead is still a trail
    {{0xB0, 0x41}, -5, BYTE_LEAD}, // at or before the start: byte 0
    {{0x80, 0x80, 0x80}, 2, BYTE_LEAD},
    {{0x41, 0x80, 0x80, 0x80, 0x80}, 4, BYTE_TRAIL},
    {{0x41, 0xB0}, 9, BYTE_TRAIL}, // past the end: the terminator's class
    {{0x41, 0x42}, 9, BYTE_SINGLE},
};

TEST(CodeClasses, ByteClassPairsBytesFromTheStartByValueAlone) {
    for (const ByteClassCase& c : BYTE_CLASS_CASES) {
        // Exactly the text and its terminator, so a read past them shows.
        auto text = std::make_unique<char[]>(c.text.size() + 1);
        std::copy(c.text.begin(), c.text.end(), text.get());
        EXPECT_EQ(byte_class_at(text.get(), c.position), c.expected)
            << "position " << c.position << " of " << testing::PrintToString(c.text);
    }
}

// --- composition -------------------------------------------------------------

class Composition : public GlyphFixture {
protected:
    void SetUp() override { setup_display_or_fail(); }
};

struct SyllableCase {
    const char* name;
    std::uint16_t code;
    Component initial, medial, final_; // set, glyph number (0 = absent)
};

// Every initial set (0-7), medial set (0-3) and final set (0-3), each vowel
// of the set tables, the fills and invalid fields.
const SyllableCase SYLLABLES[] = {
    // name          code                 initial   medial    final
    {"AllFill", 0x8441, {0, 0}, {0, 0}, {0, 0}},
    {"GiyeokAlone", 0x8841, {0, 1}, {0, 0}, {0, 0}},
    {"FinalGiyeokAlone", 0x8442, {0, 0}, {0, 0}, {0, 1}},
    {"VowelAAlone", johab(1, 3, 1), {0, 0}, {1, 1}, {0, 0}},
    {"Ga", 0x8861, {0, 1}, {0, 1}, {0, 0}},
    {"Gak", 0x8862, {5, 1}, {2, 1}, {0, 1}},
    {"Na", 0x9061, {0, 3}, {1, 1}, {0, 0}},
    {"Nan", johab(4, 3, 5), {5, 3}, {3, 1}, {0, 4}},
    {"Gae", johab(2, 4, 1), {0, 1}, {0, 2}, {0, 0}},
    {"Gaek", johab(2, 4, 2), {5, 1}, {2, 2}, {2, 1}},
    {"Yang", johab(13, 5, 23), {5, 12}, {3, 3}, {0, 21}},
    {"Yae", johab(13, 6, 1), {0, 12}, {1, 4}, {0, 0}},
    {"Yaet", johab(13, 6, 21), {5, 12}, {3, 4}, {2, 19}},
    {"Keo", johab(17, 7, 1), {0, 16}, {0, 5}, {0, 0}},
    {"Keok", johab(17, 7, 2), {5, 16}, {2, 5}, {1, 1}},
    {"Ge", johab(2, 10, 1), {0, 1}, {0, 6}, {0, 0}},
    {"Byeol", johab(9, 11, 9), {5, 8}, {3, 7}, {1, 8}},
    {"Yet", johab(13, 12, 22), {5, 12}, {3, 8}, {2, 20}},
    {"Go", johab(2, 13, 1), {1, 1}, {0, 9}, {0, 0}},
    {"Gok", johab(2, 13, 2), {6, 1}, {2, 9}, {3, 1}},
    {"Gwa", johab(2, 14, 1), {3, 1}, {0, 10}, {0, 0}},
    {"Gwang", johab(2, 14, 23), {7, 1}, {2, 10}, {0, 21}},
    {"Waek", johab(13, 15, 2), {7, 12}, {3, 11}, {2, 1}},
    {"Soe", johab(11, 18, 1), {3, 10}, {1, 12}, {0, 0}},
    {"Oen", johab(13, 18, 5), {7, 12}, {3, 12}, {1, 4}},
    {"Gyo", johab(2, 19, 1), {1, 1}, {0, 13}, {0, 0}},
    {"Gu", johab(2, 20, 1), {2, 1}, {0, 14}, {0, 0}},
    {"Gung", johab(2, 20, 23), {6, 1}, {2, 14}, {3, 21}},
    {"Gwo", johab(2, 21, 1), {4, 1}, {0, 15}, {0, 0}},
    {"Won", johab(13, 21, 5), {7, 12}, {3, 15}, {1, 4}},
    {"Mwe", johab(8, 22, 1), {4, 7}, {1, 16}, {0, 0}},
    {"Gweng", johab(2, 22, 23), {7, 1}, {2, 16}, {2, 21}},
    {"Gwi", johab(2, 23, 1), {4, 1}, {0, 17}, {0, 0}},
    {"Gwil", johab(2, 23, 9), {7, 1}, {2, 17}, {1, 8}},
    {"Hyu", johab(20, 26, 1), {2, 19}, {1, 18}, {0, 0}},
    {"Hyut", johab(20, 26, 29), {6, 19}, {3, 18}, {3, 27}},
    {"Keu", johab(17, 27, 1), {1, 16}, {0, 19}, {0, 0}},
    {"Eup", johab(13, 27, 19), {6, 12}, {3, 19}, {3, 17}},
    {"Ui", johab(13, 28, 1), {3, 12}, {1, 20}, {0, 0}},
    {"Huin", johab(20, 28, 5), {7, 19}, {3, 20}, {1, 4}},
    {"Gi", johab(2, 29, 1), {0, 1}, {0, 21}, {0, 0}},
    {"Hil", 0xD3A9, {5, 19}, {3, 21}, {1, 8}},
    // Invalid fields compose as absent components.
    {"UnusedFinal18", johab(2, 3, 18), {0, 1}, {0, 1}, {0, 0}},
    {"UnusedMedial8", johab(2, 8, 1), {0, 1}, {0, 0}, {0, 0}},
};

void PrintTo(const SyllableCase& c, std::ostream* os) { *os << c.name; }

class SyllableComposition : public Composition,
                            public ::testing::WithParamInterface<SyllableCase> {};

TEST_P(SyllableComposition, OverlaysTheComponentsOfTheChosenSets) {
    const SyllableCase& c = GetParam();
    const Bitmap expected = syllable(c.initial, c.medial, c.final_);
    // Aligned, and across byte boundaries of the planes.
    for (int x : {16, 45, 75}) {
        draw_full_hangul(static_cast<std::int16_t>(x), 20, 0x0F, c.code);
        expect_drawn(x, 20, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AllSets, SyllableComposition, ::testing::ValuesIn(SYLLABLES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Composition, SyllableWritesExactlyThirtyTwoBytes) {
    std::memset(display.glyph_cell, 0xA5, GLYPH_CELL_BYTES);
    compose_hangul(0x8441);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(display.glyph_cell[i], 0) << i;
    for (std::size_t i = 32; i < GLYPH_CELL_BYTES; ++i)
        ASSERT_EQ(display.glyph_cell[i], 0xA5) << i;
}

TEST_F(Composition, OneByteGlyphUsesTheLowEightBitsAndSixteenBytes) {
    std::memset(display.glyph_cell, 0xA5, GLYPH_CELL_BYTES);
    compose_ascii(0x0141);
    EXPECT_EQ(std::vector<std::uint8_t>(display.glyph_cell, display.glyph_cell + 16),
              eng_glyph(0x41).bytes);
    for (std::size_t i = 16; i < GLYPH_CELL_BYTES; ++i)
        ASSERT_EQ(display.glyph_cell[i], 0xA5) << i;
}

TEST_F(Composition, EveryByteValueDrawsItsOwnEnglishGlyph) {
    auto place = [](int v) { return std::pair{16 * (v % 32) + v % 8, 20 * (v / 32)}; };
    for (int v = 0; v < 256; ++v) {
        auto [x, y] = place(v);
        draw_half_glyph(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0x0F,
                        static_cast<std::uint8_t>(v));
    }
    for (int v = 0; v < 256; ++v) {
        auto [x, y] = place(v);
        expect_drawn(x, y, eng_glyph(v));
    }
}

TEST_F(Composition, ExtractHalfKeepsOneByteOfEachRow) {
    for (int side : {0, 1}) {
        for (int r = 0; r < 16; ++r) {
            display.glyph_cell[2 * r] = static_cast<std::uint8_t>(0x10 + r);
            display.glyph_cell[2 * r + 1] = static_cast<std::uint8_t>(0x30 + r);
        }
        extract_half(side);
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(display.glyph_cell[r], (side ? 0x30 : 0x10) + r)
                << "side " << side << " row " << r;
    }
}

// --- word operations -----------------------------------------------------------

TEST(WordOperations, CombineTheFirstNWordsOnly) {
    struct Case {
        const char* name;
        void (*op)(void*, const void*, std::uint16_t);
        std::array<std::uint8_t, 6> expected;
    };
    const Case cases[] = {
        {"copy", word_copy, {0x0F, 0xF0, 0xFF, 0x00, 0x66, 0x66}},
        {"and", word_and, {0x02, 0x30, 0x0F, 0x00, 0x66, 0x66}},
        {"or", word_or, {0x1F, 0xF4, 0xFF, 0x0F, 0x66, 0x66}},
        {"xor", word_xor, {0x1D, 0xC4, 0xF0, 0x0F, 0x66, 0x66}},
        {"not_copy", word_not_copy, {0xF0, 0x0F, 0x00, 0xFF, 0x66, 0x66}},
    };
    const std::array<std::uint8_t, 6> src{0x0F, 0xF0, 0xFF, 0x00, 0x99, 0x99};
    for (const Case& c : cases) {
        std::array<std::uint8_t, 6> dst{0x12, 0x34, 0x0F, 0x0F, 0x66, 0x66};
        c.op(dst.data(), src.data(), 2);
        EXPECT_EQ(dst, c.expected) << c.name;
    }
}

TEST(WordOperations, FillStoresWordsLowByteFirst) {
    std::array<std::uint8_t, 6> dst{1, 2, 3, 4, 5, 6};
    word_fill(dst.data(), 0xA55A, 2);
    EXPECT_EQ(dst, (std::array<std::uint8_t, 6>{0x5A, 0xA5, 0x5A, 0xA5, 5, 6}));
}

TEST(WordOperations, CopyWalksUpwardsOneWordAtATime) {
    // Down onto itself the copy is a plain shift ...
    std::array<std::uint8_t, 8> down{1, 2, 3, 4, 5, 6, 7, 8};
    word_copy(down.data(), down.data() + 2, 3);
    EXPECT_EQ(down, (std::array<std::uint8_t, 8>{3, 4, 5, 6, 7, 8, 7, 8}));
    // ... up onto itself each word copied feeds the next.
    std::array<std::uint8_t, 8> up{1, 2, 3, 4, 5, 6, 7, 8};
    word_copy(up.data() + 2, up.data(), 3);
    EXPECT_EQ(up, (std::array<std::uint8_t, 8>{1, 2, 1, 2, 1, 2, 1, 2}));
}

} // namespace
