/*
 * Checks symbols and Hanja from character code to pixels: the code arithmetic, the reading table,
 * font loading, and the drawing hooks. Symbols come from a font held in memory, while Hanja glyphs
 * are read from their file at each drawing, so tests can remove or shorten that file after
 * check_hanja_font has accepted it. The compose functions fill display.glyph_cell, which tests
 * soil beforehand and then compare as bytes; the draw functions are checked on the screen. Font
 * files lie in the fixture's current_dir, and open_files() shows whether a call left a handle
 * open.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "glyph_checks.h"
#include "hangul/attributes.h"
#include "hangul/compose.h"
#include "hangul/symbols.h"
#include "platform/dos.h"

namespace {

using namespace hangul;
using hangul_test::Bitmap;
using hangul_test::Component;
using hangul_test::GlyphFixture;
using hangul_test::johab;

class Symbols : public GlyphFixture {
protected:
    void SetUp() override { setup_display_or_fail(); }

    // A full-width glyph is 16 rows of two bytes, hence 32 bytes; the cell itself is larger or
    // equal and its rest is not compared.
    std::vector<std::uint8_t> cell32() const {
        return {display.glyph_cell, display.glyph_cell + 32};
    }
    // Stale bytes in the cell, which a blank glyph must not let through.
    void soil_cell() { std::memset(display.glyph_cell, 0xA5, GLYPH_CELL_BYTES); }
    // The file cut to its first n bytes.
    void replace_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                      std::size_t n) {
        // n must not exceed the size of bytes, or the end iterator would lie outside the vector.
        const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(n);
        write_file(path, std::vector<std::uint8_t>(bytes.begin(), end));
    }
    // Zero after a call means that it closed what it opened.
    std::size_t open_files() { return machine.dos().open_file_count(); }
};

// --- symbols -------------------------------------------------------------------

struct SymbolCase {
    std::uint16_t code;
    int glyph;
};

// From D931h a glyph is 127 + 188 for each lead byte after D9h + the low byte's place, counted
// from 31h and less 18 from 91h on. DEF1h gives 127 + 5 * 188 + 174 = 1241. Codes of lead byte D4h
// count from 81h instead, starting at glyph 0.
const SymbolCase SYMBOL_GLYPHS_BY_CODE[] = {
    {0xD481, 0},    {0xD4FE, 125},  {0xD931, 127},  {0xD97E, 204},  {0xD991, 205},
    {0xD9A0, 220},  {0xD9A1, 221},  {0xD9FE, 314},  {0xDA31, 315},  {0xDEF1, 1241},
    // Low bytes 7Fh-90h, empty in the standard, act as the code 18 below.
    {0xD97F, 187}, {0xD990, 204}, {0xDA7F, 187 + 188},
};

TEST_F(Symbols, LoadedFontDrawsEachCodesGlyphThroughTheHook) {
    ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
    ASSERT_EQ(display.symbol_hook, &draw_symbol);
    EXPECT_EQ(open_files(), 0u);
    for (const SymbolCase& c : SYMBOL_GLYPHS_BY_CODE) {
        SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code);
        // Each case draws at the same place and transparent text leaves old ink standing, so every
        // glyph needs a fresh screen.
        vga.set_mode(machine::VGA_MODE_640X480X16);
        display.symbol_hook(37, 50, 0x0B, c.code);
        expect_drawn(37, 50, symbol_glyph(c.glyph), 11);
    }
}

TEST_F(Symbols, CodesPastTheEndOfTheFontComposeBlank) {
    ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
    // DEF2h would be glyph 1242, the first after the font's last one.
    for (std::uint16_t code : {0xDEF2, 0xDEFE}) {
        soil_cell();
        compose_symbol(code);
        EXPECT_EQ(cell32(), std::vector<std::uint8_t>(32, 0)) << std::hex << code;
    }
    // Opaque text makes a blank glyph visible: the whole cell must take the paper colour, 3 from
    // the high half of 3Eh.
    drawing.opaque_text = 1;
    draw_symbol(40, 40, 0x3E, 0xDEFE);
    expect_blank(40, 40, 16, 16, 3);
}

TEST_F(Symbols, WithoutASymbolFontEveryCodeComposesBlank) {
    ASSERT_EQ(display.symbol_font, nullptr);
    soil_cell();
    compose_symbol(0xD931);
    EXPECT_EQ(cell32(), std::vector<std::uint8_t>(32, 0));
}

TEST_F(Symbols, MissingFontKeepsTheBufferAndTheHookClearALaterLoadReusesIt) {
    // Leave used memory where the buffer will come from.
    void* used = platform::dos_alloc(SYMBOL_FONT_BYTES);
    ASSERT_NE(used, nullptr);
    std::memset(used, 0xA5, SYMBOL_FONT_BYTES);
    platform::dos_free(used);

    EXPECT_EQ(load_symbol_font("NOSUCH.FNT"), -1);
    EXPECT_EQ(display.symbol_hook, nullptr);
    // The buffer is allocated even though the file could not be opened, and stays in place for a
    // later load.
    ASSERT_NE(display.symbol_font, nullptr);
    // The buffer is blank, so symbols composed from it without the hook (at a
    // window's edge) come out blank.
    EXPECT_EQ(std::count(display.symbol_font, display.symbol_font + SYMBOL_FONT_BYTES, 0),
              static_cast<std::ptrdiff_t>(SYMBOL_FONT_BYTES));
    soil_cell();
    compose_symbol(0xD931);
    EXPECT_EQ(cell32(), std::vector<std::uint8_t>(32, 0));
    const std::uint8_t* first = display.symbol_font;
    // Taken after the failed load, so the count already includes the buffer; a second allocation
    // in the next load would raise it.
    const std::size_t blocks = machine.dos().heap_blocks();

    EXPECT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
    EXPECT_EQ(display.symbol_font, first);
    EXPECT_EQ(machine.dos().heap_blocks(), blocks);
    EXPECT_EQ(display.symbol_hook, &draw_symbol);
    EXPECT_EQ(
        std::vector<std::uint8_t>(display.symbol_font, display.symbol_font + SYMBOL_FONT_BYTES),
        special_fnt);
}

TEST_F(Symbols, ShortFontLeavesTheGlyphsPastItsEndBlank) {
    // A full font first, so stale glyphs would show if the buffer kept them.
    ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
    // 4170 bytes hold glyphs 0 to 129 whole and ten bytes of glyph 130, which are its top five
    // rows.
    replace_file(current_dir / "SPECIAL.FNT", special_fnt, 130 * 32 + 10);
    // A short file still counts as loaded; only its missing glyphs are blank.
    ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);

    compose_symbol(0xD4FE); // glyph 125, inside the file
    EXPECT_EQ(cell32(), symbol_glyph(125).bytes);
    compose_symbol(0xD933); // glyph 129, the last whole one
    EXPECT_EQ(cell32(), symbol_glyph(129).bytes);
    compose_symbol(0xD934); // glyph 130: 10 bytes from the file
    std::vector<std::uint8_t> partial = symbol_glyph(130).bytes;
    std::fill(partial.begin() + 10, partial.end(), 0);
    EXPECT_EQ(cell32(), partial);
    compose_symbol(0xDEF1);
    EXPECT_EQ(cell32(), std::vector<std::uint8_t>(32, 0));
}

// --- Hanja ordinals and readings --------------------------------------------------

TEST(HanjaOrdinals, CodesAndOrdinalsMapBothWays) {
    struct Case {
        std::uint16_t code;
        std::uint16_t ordinal;
    };
    const Case cases[] = {{0xE031, 0},   {0xE07E, 77},  {0xE091, 78},
                          {0xE0A1, 94},  {0xE131, 188}, {0xF9FE, 4887}};
    // The ordinal is 188 for each lead byte after E0h plus the low byte's place, as for symbols:
    // F9FEh gives 25 * 188 + 187 = 4887.
    for (const Case& c : cases) {
        EXPECT_EQ(hanja_index(c.code), c.ordinal) << std::hex << c.code;
        EXPECT_EQ(hanja_code(c.ordinal), c.code) << c.ordinal;
    }
    // The empty low bytes act as the code 18 below.
    EXPECT_EQ(hanja_index(0xE07F), hanja_index(0xE06D));
    EXPECT_EQ(hanja_index(0xE090), hanja_index(0xE07E));
    // The round trip over every ordinal also proves that no two share a code. ASSERT stops at the
    // first failure instead of reporting thousands.
    for (std::uint16_t k = 0; k < HANJA_COUNT; ++k) {
        ASSERT_EQ(is_hanja_code(hanja_code(k)), 1) << k;
        ASSERT_EQ(hanja_index(hanja_code(k)), k);
    }
}

// For low byte 00h, 00h - 31h wraps to CFh, which is the 207 expected of E000h.
TEST(HanjaOrdinals, OrdinalArithmeticWrapsForCodesOutsideTheBlock) {
    // The low byte alone in 8 bits, the sum in 16.
    EXPECT_EQ(hanja_index(0xE000), 207);
    // 188 * -92 + 207 is -17089, which wraps to 48447, far past the last Hanja. Other tests use
    // 8400h for this reason.
    EXPECT_EQ(hanja_index(0x8400), static_cast<std::uint16_t>(188 * (0x84 - 0xE0) + 0xCF));
}

// Only an exact match counts: 8863h lies between readings that are present and still gives -1.
// 0000h and FFFFh lie below the first entry's reading and above the last one's.
TEST(HanjaReadings, FindReadingSearchesTheTable) {
    struct Case {
        std::uint16_t reading;
        std::int16_t entry;
    };
    const Case cases[] = {
        {0x8861, 0},   {0x8862, 1},  {0x8881, 7},            {johab(2, 14, 23), 33}, // 광
        {0xD3A9, 472}, {0x8863, -1}, {johab(2, 7, 28), -1},  {0x8441, -1},
        {0x0000, -1},  {0xFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_reading(c.reading), c.entry) << std::hex << c.reading;
}

// Field 0 is the reading, field 1 the number of its Hanja and field 2 the ordinal of the first.
// Entry 0 has 29 from ordinal 0, so the next reading starts at 29, as READINGS below expects.
TEST(HanjaReadings, FieldsOfEntries) {
    EXPECT_EQ(reading_field(0, 0), 0x8861);
    EXPECT_EQ(reading_field(0, 1), 29);
    EXPECT_EQ(reading_field(0, 2), 0);
    EXPECT_EQ(reading_field(21, 0), johab(2, 11, 23)); // 경, 45 Hanja from 227
    EXPECT_EQ(reading_field(21, 1), 45);
    EXPECT_EQ(reading_field(21, 2), 227);
    EXPECT_EQ(reading_field(472, 0), 0xD3A9);
    EXPECT_EQ(reading_field(472, 2), 4887);
    // Outside the table: 0, nothing read beyond it.
    EXPECT_EQ(reading_field(473, 0), 0);
    EXPECT_EQ(reading_field(-1, 1), 0);
    EXPECT_EQ(reading_field(0, 3), 0);
}

// --- Hanja drawn ------------------------------------------------------------------

TEST_F(Symbols, CheckInstallsTheHookWhetherOrNotTheFontIsThere) {
    // The hook goes in even on failure, because draw_hanja can show a Hanja's reading when there
    // is no font.
    EXPECT_EQ(check_hanja_font("NOSUCH.FNT"), -1);
    EXPECT_EQ(display.hanja_hook, &draw_hanja);
    EXPECT_EQ(symbols.hanja_font_present, 0);

    EXPECT_EQ(check_hanja_font("HANJA.FNT"), 0);
    EXPECT_EQ(symbols.hanja_font_present, 1);
    EXPECT_STREQ(symbols.hanja_font_path, "HANJA.FNT");
    EXPECT_EQ(open_files(), 0u);

    EXPECT_EQ(check_hanja_font("C:\\WORK\\HANJA.FNT"), 0);
    EXPECT_STREQ(symbols.hanja_font_path, "C:\\WORK\\HANJA.FNT");
}

TEST_F(Symbols, CheckTakesPathsUpToTheBufferAndRefusesLongerOnes) {
    // Both name the font (empty and "." components fall away); only the
    // first fits the path buffer.
    auto path = [](const char* start) {
        // Each round adds two characters that do not change the file named. The first path is 8 +
        // 110 + 10 = 128 characters and the second, with its extra backslash, 129.
        std::string p = start;
        for (int i = 0; i < 55; ++i) p += "\\.";
        return p + "\\HANJA.FNT";
    };
    const std::string fits = path("C:\\WORK\\"), too_long = path("C:\\WORK\\\\");
    ASSERT_EQ(fits.size(), HANJA_PATH_CHARS);
    const int handle = platform::dos_open(too_long.c_str(), platform::OpenMode::read);
    ASSERT_GE(handle, 0) << "only its length may stand in the way";
    platform::dos_close(handle);

    EXPECT_EQ(check_hanja_font(fits.c_str()), 0);
    EXPECT_EQ(symbols.hanja_font_path, fits);
    // A refused path clears the present flag but leaves the earlier path in the buffer, so the
    // flag and not the path tells whether there is a font.
    EXPECT_EQ(check_hanja_font(too_long.c_str()), -1);
    EXPECT_EQ(symbols.hanja_font_present, 0);
    EXPECT_EQ(symbols.hanja_font_path, fits);
    EXPECT_EQ(display.hanja_hook, &draw_hanja);
}

TEST_F(Symbols, HanjaComeFromTheFontGlyphByGlyph) {
    ASSERT_EQ(check_hanja_font("HANJA.FNT"), 0);
    struct Case {
        std::uint16_t code;
        int ordinal;
    };
    const Case cases[] = {{0xE031, 0}, {0xE0A1, 94}, {0xE07F, 60}, {0xF9FE, 4887},
                          {0xE000, 207}}; // the last: a pair cut at a line's end
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code);
        vga.set_mode(machine::VGA_MODE_640X480X16);
        display.hanja_hook(203, 300, 0x0A, c.code);
        expect_drawn(203, 300, hanja_glyph(c.ordinal), 10);
        // Checked for each glyph, since a handle left open at every drawing would soon use them
        // all up.
        EXPECT_EQ(open_files(), 0u);
    }
}

// The three components are what syllable() needs to build the expected picture independently of
// the reading code.
struct ReadingCase {
    std::uint16_t ordinal;
    std::uint16_t reading;
    Component initial, medial, final_;
};

// Ordinals are taken from both sides of a change of reading: 28 and 29, 39 and 40, 4866 and 4867.
// 5000 checks that an ordinal past the table takes the last entry's reading.
const ReadingCase READINGS[] = {
    // ordinal reading              initial  medial   final
    {0, 0x8861, {0, 1}, {0, 1}, {0, 0}},                // 가
    {28, 0x8861, {0, 1}, {0, 1}, {0, 0}},               // 가
    {29, 0x8862, {5, 1}, {2, 1}, {0, 1}},               // 각
    {39, 0x8862, {5, 1}, {2, 1}, {0, 1}},               // 각
    {40, 0x8865, {5, 1}, {2, 1}, {0, 4}},               // 간
    {4866, johab(20, 27, 23), {6, 19}, {3, 19}, {3, 21}}, // 흥
    {4867, johab(20, 28, 1), {3, 19}, {1, 20}, {0, 0}},   // 희
    {4886, johab(20, 28, 1), {3, 19}, {1, 20}, {0, 0}},   // 희
    {4887, 0xD3A9, {5, 19}, {3, 21}, {1, 8}},           // 힐
    {5000, 0xD3A9, {5, 19}, {3, 21}, {1, 8}},           // past the table: 힐
};

TEST_F(Symbols, WithoutTheFontHanjaShowTheirReadings) {
    ASSERT_EQ(check_hanja_font("NOSUCH.FNT"), -1);
    for (const ReadingCase& c : READINGS) {
        SCOPED_TRACE(testing::Message() << "ordinal " << c.ordinal);
        EXPECT_EQ(reading_of_hanja(c.ordinal), c.reading);
        vga.set_mode(machine::VGA_MODE_640X480X16);
        display.hanja_hook(99, 7, 0x0F, hanja_code(c.ordinal));
        expect_drawn(99, 7, syllable(c.initial, c.medial, c.final_));
    }
    // A cut pair whose ordinal lies past every Hanja reads as the last one.
    compose_hanja(0x8400);
    EXPECT_EQ(cell32(), syllable({5, 19}, {3, 21}, {1, 8}).bytes);
}

TEST_F(Symbols, FontGoneAtDrawTimeGivesABlankGlyph) {
    ASSERT_EQ(check_hanja_font("HANJA.FNT"), 0);
    // Removed after the check, so the font is still marked as present and drawing gives a blank,
    // not the reading.
    std::filesystem::remove(current_dir / "HANJA.FNT");
    soil_cell();
    compose_hanja(0xE031);
    EXPECT_EQ(cell32(), std::vector<std::uint8_t>(32, 0));
    drawing.opaque_text = 1;
    draw_hanja(16, 16, 0x2F, 0xE031);
    expect_blank(16, 16, 16, 16, 2);
}

TEST_F(Symbols, ShortFontAtDrawTimeBlanksWhatIsNotRead) {
    ASSERT_EQ(check_hanja_font("HANJA.FNT"), 0);
    // 3210 bytes hold glyphs 0 to 99 whole and the top five rows of glyph 100.
    replace_file(current_dir / "HANJA.FNT", hanja_fnt, 100 * 32 + 10);

    soil_cell();
    compose_hanja(hanja_code(99));
    EXPECT_EQ(cell32(), hanja_glyph(99).bytes);

    // Soiled again so that bytes the short read does not reach must be cleared, not left over from
    // the cell.
    soil_cell();
    compose_hanja(hanja_code(100));
    std::vector<std::uint8_t> partial = hanja_glyph(100).bytes;
    std::fill(partial.begin() + 10, partial.end(), 0);
    EXPECT_EQ(cell32(), partial);

    // Ordinal 4887 exists but lies past the shortened file; that of 8400h would lie past the full
    // one too.
    for (std::uint16_t code : {hanja_code(4887), std::uint16_t{0x8400}}) {
        soil_cell();
        compose_hanja(code);
        EXPECT_EQ(cell32(), std::vector<std::uint8_t>(32, 0)) << std::hex << code;
    }
    EXPECT_EQ(open_files(), 0u);
}

TEST_F(Symbols, HooksRunTheFullWidthAttributePasses) {
    ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
    ASSERT_EQ(check_hanja_font("HANJA.FNT"), 0);
    set_scale(2, 1);
    set_attributes(ATTR_STRETCH_X | ATTR_INVERSE);

    // Each pixel twice across, ink and paper swapped.
    auto widened_inverse = [](const Bitmap& b) {
        // Doubling the width makes four bytes a row and 64 in all. Screen pixels 6 and 7 both look
        // at glyph pixel 3, and a bit is set where the glyph has no ink, which does the inversion.
        Bitmap out{32, 16, std::vector<std::uint8_t>(64, 0)};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                if (!b.ink(x / 2, y)) out.bytes[y * 4 + x / 8] |= 0x80 >> (x % 8);
        return out;
    };
    draw_symbol(21, 100, 0x0F, 0xD931);
    expect_drawn(21, 100, widened_inverse(symbol_glyph(127)));
    // The Hanja is drawn well to the right, clear of the 32 pixels the widened symbol takes from x
    // = 21.
    draw_hanja(301, 100, 0x0F, 0xE131);
    expect_drawn(301, 100, widened_inverse(hanja_glyph(188)));
}

} // namespace
