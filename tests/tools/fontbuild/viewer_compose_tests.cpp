// The font builder's composition against the viewer's own: the fidelity the
// builder prints is only true if both overlay the same glyphs. The builder's
// glyph numbers come from the shared Johab fields and its set tables are its
// own; every code's slots are held here to the viewer's tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "hangul/compose.h"
#include "hangul/display.h"
#include "hangul/hangul_image.h"
#include "tools/fontbuild/han_font.h"

namespace {

using fontbuild::Cell16;

TEST(ViewerCompose, EveryCodeComposesAsTheViewerDoes) {
    // Every slot different, so any slot taken wrongly shows.
    fontbuild::HanFont font;
    std::uint32_t state = 99;
    for (Cell16& cell : font.slots)
        for (std::uint16_t& row : cell) {
            state = state * 1103515245u + 12345u;
            row = static_cast<std::uint16_t>(state >> 16);
        }
    std::vector<std::uint8_t> bytes = fontbuild::han_font_bytes(font);
    std::array<std::uint8_t, 800> cell{};
    hangul::display.glyph_cell = cell.data();
    hangul::display.han_initial_font = bytes.data();
    hangul::display.han_medial_font = bytes.data() + 5120;
    hangul::display.han_final_font = bytes.data() + 7936;

    // All codes with bit 15 set: syllables, fill codes and invalid fields.
    for (std::uint32_t code = 0x8000; code <= 0xFFFF; ++code) {
        const auto c = static_cast<std::uint16_t>(code);
        ASSERT_EQ(fontbuild::is_hangul_code(c), hangul::is_hangul_code(c) == 1) << std::hex << code;
        hangul::compose_hangul(c);
        const Cell16 ours = fontbuild::compose_syllable(font, c);
        for (std::size_t r = 0; r < 16; ++r)
            ASSERT_EQ(ours[r], cell[2 * r] << 8 | cell[2 * r + 1])
                << std::hex << code << " row " << std::dec << r;
    }
    hangul::display.glyph_cell = nullptr;
    hangul::display.han_initial_font = hangul::display.han_medial_font =
        hangul::display.han_final_font = nullptr;
}

} // namespace
