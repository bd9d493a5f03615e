#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "glyph_checks.h"
#include "hangul/attributes.h"
#include "hangul/symbols.h"
#include "hangul/text.h"

namespace {

using namespace hangul;
using hangul_test::Bitmap;
using hangul_test::Component;
using hangul_test::GlyphFixture;

constexpr std::uint16_t GA = 0x8861, NA = 0x9061, DA = 0x9461; // 가 나 다
constexpr std::uint16_t SYMBOL = 0xD931;                      // glyph 127
constexpr std::uint16_t HANJA = 0xE031;                       // ordinal 0

class Text : public GlyphFixture {
protected:
    void SetUp() override { setup_display_or_fail(); }

    void load_fonts() {
        ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
        ASSERT_EQ(check_hanja_font("HANJA.FNT"), 0);
    }
    Bitmap ga() const { return syllable({0, 1}, {0, 1}, {}); }
    Bitmap na() const { return syllable({0, 3}, {1, 1}, {}); }
    Bitmap da() const { return syllable({0, 4}, {1, 1}, {}); }
    // Nothing but paper from x to the right edge of the screen, rows y ... y + 15.
    void expect_nothing_right_of(int x, int y, std::uint8_t paper = 0) const {
        expect_blank(x, y, 640 - x, 16, paper);
    }
    void expect_screen_untouched() const { expect_blank(0, 0, 640, 480); }
};

// --- whole strings ----------------------------------------------------------------

TEST_F(Text, StringDrawsEachClassAndAdvancesByItsWidth) {
    load_fonts();
    // A, 가, a symbol, a Hanja, z, and a lone lead byte before the terminator.
    const std::string text =
        std::string("A") + bytes_of(GA) + bytes_of(SYMBOL) + bytes_of(HANJA) + "z\x85";
    draw_string(3, 40, 0x0E, text.c_str());
    expect_drawn(3, 40, eng_glyph('A'), 14);
    expect_drawn(11, 40, ga(), 14);
    expect_drawn(27, 40, symbol_glyph(127), 14);
    expect_drawn(43, 40, hanja_glyph(0), 14);
    expect_drawn(59, 40, eng_glyph('z'), 14);
    expect_drawn(67, 40, eng_glyph(0x85), 14);
    expect_nothing_right_of(75, 40);
}

TEST_F(Text, EmptyStringsDrawNothing) {
    draw_string(0, 0, 0x0F, "");
    EXPECT_EQ(draw_window(0, 0, 0x0F, 0, 80, ""), 0);
    expect_screen_untouched();
}

TEST_F(Text, WithoutHooksSymbolsAndHanjaLeaveTheirCellsUntouched) {
    ASSERT_EQ(display.symbol_hook, nullptr);
    ASSERT_EQ(display.hanja_hook, nullptr);
    drawing.opaque_text = 1;
    const std::string text = std::string("A") + bytes_of(SYMBOL) + "B" + bytes_of(HANJA) + "C";
    draw_string(0, 100, 0x4F, text.c_str());
    expect_drawn(0, 100, eng_glyph('A'), 15, 4);
    expect_blank(8, 100, 16, 16); // not even the background
    expect_drawn(24, 100, eng_glyph('B'), 15, 4);
    expect_blank(32, 100, 16, 16);
    expect_drawn(48, 100, eng_glyph('C'), 15, 4);
}

TEST_F(Text, AdvanceFollowsTheCellWidth) {
    set_scale(2, 1);
    set_attributes(ATTR_STRETCH_X);
    const std::string text = std::string("A") + bytes_of(GA) + "B";
    draw_string(0, 0, 0x0F, text.c_str());
    Bitmap b = eng_glyph('B'), wide{16, 16, std::vector<std::uint8_t>(32, 0)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (b.ink(x / 2, y)) wide.bytes[y * 2 + x / 8] |= 0x80 >> (x % 8);
    expect_drawn(48, 0, wide);
    expect_nothing_right_of(64, 0);
}

// --- windows ------------------------------------------------------------------------

TEST_F(Text, WindowOutsideTheTextDrawsNothingAndReturnsTheLength) {
    const std::string text = "AB" + bytes_of(GA);
    EXPECT_EQ(draw_window(0, 0, 0x0F, 4, 80, text.c_str()), 4);
    EXPECT_EQ(draw_window(0, 0, 0x0F, 10, 80, text.c_str()), 4);
    EXPECT_EQ(draw_window(0, 0, 0x0F, 0, 0, text.c_str()), 4);
    EXPECT_EQ(draw_window(0, 0, 0x0F, 0, -3, text.c_str()), 4);
    expect_screen_untouched();
}

TEST_F(Text, WindowReturnsTheWholeLengthAndKeepsToItsBytes) {
    EXPECT_EQ(draw_window(16, 10, 0x0F, 1, 1, "ABCDEF"), 6);
    expect_drawn(16, 10, eng_glyph('B'));
    expect_nothing_right_of(24, 10);

    EXPECT_EQ(draw_window(16, 30, 0x0F, 4, 80, "ABCDEF"), 6); // count cut to the end
    expect_drawn(16, 30, eng_glyph('E'));
    expect_drawn(24, 30, eng_glyph('F'));
    expect_nothing_right_of(32, 30);
}

struct WindowCase {
    const char* name;
    std::uint16_t start;
    std::int16_t count;
    // What each cell from the window's x shows: 'l'/'r' a half of the
    // syllable, 'F' a whole one; digits index the syllables 가 나 다.
    std::vector<std::pair<char, int>> cells;
};

const WindowCase WINDOWS[] = {
    {"Whole", 0, 6, {{'F', 0}, {'F', 1}, {'F', 2}}},
    {"LeftCut", 1, 5, {{'r', 0}, {'F', 1}, {'F', 2}}},
    {"RightCut", 0, 3, {{'F', 0}, {'l', 1}}},
    {"BothCuts", 1, 4, {{'r', 0}, {'F', 1}, {'l', 2}}},
    {"OnlyTheTwoHalves", 3, 2, {{'r', 1}, {'l', 2}}},
    {"OneTrailByte", 1, 1, {{'r', 0}}},
    {"OneLeadByte", 2, 1, {{'l', 1}}},
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class Window : public Text, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Window, CutCharactersShowTheirInnerHalf) {
    const WindowCase& c = GetParam();
    const std::string text = bytes_of(GA) + bytes_of(NA) + bytes_of(DA);
    const Bitmap syllables[] = {ga(), na(), da()};
    // Off the byte grid, so the halves' blits are shifted too.
    EXPECT_EQ(draw_window(21, 60, 0x0D, c.start, c.count, text.c_str()), 6);
    int x = 21;
    for (auto [kind, index] : c.cells) {
        const Bitmap& s = syllables[index];
        const Bitmap shown = kind == 'F' ? s : half_of(s, kind == 'r' ? 1 : 0);
        expect_drawn(x, 60, shown, 13);
        x += shown.width;
    }
    expect_nothing_right_of(x, 60);
}

INSTANTIATE_TEST_SUITE_P(Cuts, Window, ::testing::ValuesIn(WINDOWS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Text, EdgeHalvesOfSymbolsAndHanjaComeWithoutTheHooks) {
    load_fonts();
    display.symbol_hook = nullptr;
    display.hanja_hook = nullptr;
    const std::string text = bytes_of(SYMBOL) + bytes_of(HANJA);
    draw_window(40, 200, 0x0F, 1, 2, text.c_str());
    expect_drawn(40, 200, half_of(symbol_glyph(127), 1));
    expect_drawn(48, 200, half_of(hanja_glyph(0), 0));
    expect_nothing_right_of(56, 200);
}

TEST_F(Text, EdgeHalfOfASymbolWithoutTheSymbolFontIsBlank) {
    ASSERT_EQ(display.symbol_font, nullptr);
    drawing.opaque_text = 1;
    const std::string text = std::string("A") + bytes_of(SYMBOL);
    draw_window(0, 0, 0x6F, 0, 2, text.c_str()); // 'A', then the symbol's lead byte
    expect_drawn(0, 0, eng_glyph('A'), 15, 6);
    expect_blank(8, 0, 8, 16, 6);
}

TEST_F(Text, LineEndingInALeadByteShowsTheLeftHalfOfItsPairWithTheTerminator) {
    load_fonts();
    draw_window(0, 32, 0x0F, 0, 80, "AB\xE0");
    expect_drawn(16, 32, half_of(hanja_glyph(hanja_index(0xE000)), 0));
    expect_nothing_right_of(24, 32);
}

TEST_F(Text, CutByteAlreadyDrawnInACharacterIsNotDrawnAgain) {
    load_fonts();
    // 80h E0h E0h: by value the last byte leads a pair (a right cut), but 80E0h
    // is no code, so 80h draws alone and E0E0h, a Hanja, takes the cut byte.
    // Kept in a buffer of exactly its size, so a read past the terminator shows.
    auto text = std::make_unique<char[]>(4);
    std::memcpy(text.get(), "\x80\xE0\xE0", 4);
    EXPECT_EQ(draw_window(0, 64, 0x0F, 0, 80, text.get()), 3);
    expect_drawn(0, 64, eng_glyph(0x80));
    expect_drawn(8, 64, hanja_glyph(hanja_index(0xE0E0)));
    expect_nothing_right_of(24, 64);
}

TEST_F(Text, EdgeHalvesTakeTheHalfWidthAttributes) {
    set_attributes(ATTR_INVERSE);
    const std::string text = bytes_of(GA) + bytes_of(NA);
    draw_window(8, 8, 0x0F, 1, 2, text.c_str());
    auto inverted = [](Bitmap b) {
        for (auto& byte : b.bytes) byte = static_cast<std::uint8_t>(~byte);
        return b;
    };
    expect_drawn(8, 8, inverted(half_of(ga(), 1)));
    expect_drawn(16, 8, inverted(half_of(na(), 0)));
}

// --- formatted text ------------------------------------------------------------------

TEST_F(Text, FormatDrawsTheFormattedText) {
    draw_format(568, 8, 0x0F, "%03d", 7);
    expect_drawn(568, 8, eng_glyph('0'));
    expect_drawn(576, 8, eng_glyph('0'));
    expect_drawn(584, 8, eng_glyph('7'));
    const std::string name = std::string("a") + bytes_of(NA);
    draw_format(100, 40, 0x0F, "%s", name.c_str());
    expect_drawn(100, 40, eng_glyph('a'));
    expect_drawn(108, 40, na());
}

TEST_F(Text, FormattedTextPastTheBufferIsCutOff) {
    // A character whose glyph has ink on its last row.
    int v = 0x21;
    while (eng_fnt[v * 16 + 15] == 0 || v == '%') ++v;
    const std::string long_text(300, static_cast<char>(v));
    const int y = 300;
    draw_format(0, static_cast<std::int16_t>(y), 0x0F, "%s", long_text.c_str());
    // Glyphs 80 and on run past the row's end into the next display row, one
    // pixel row down: on row y + 16 only their last rows show. 127 bytes fit.
    expect_drawn(8 * (126 - 80), y + 16, Bitmap{8, 1, {eng_fnt[v * 16 + 15]}});
    expect_blank(8 * (127 - 80), y + 16, 640 - 8 * (127 - 80), 1);
}

// --- byte-aligned puts ---------------------------------------------------------------

TEST_F(Text, PutsDrawAtTheColumnWithoutAttributesOrHooks) {
    load_fonts();
    display.symbol_hook = nullptr;
    display.hanja_hook = nullptr;
    set_attributes(ATTR_INVERSE | ATTR_BOLD);
    drawing.opaque_text = 1;
    put_ascii_glyph(5, 50, 0x1E, 0x0141);
    put_hangul_glyph(10, 50, 0x1E, GA);
    put_symbol_glyph(20, 50, 0x1E, SYMBOL);
    put_hanja_glyph(30, 50, 0x1E, HANJA);
    expect_drawn(40, 50, eng_glyph('A'), 14, 1);
    expect_drawn(80, 50, ga(), 14, 1);
    expect_drawn(160, 50, symbol_glyph(127), 14, 1);
    expect_drawn(240, 50, hanja_glyph(0), 14, 1);
}

} // namespace
