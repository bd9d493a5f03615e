// Symbols and Hanja: the symbol font held in memory, Hanja read glyph by
// glyph from their font file, or drawn as the Hangul syllable of their reading
// when that file is missing; the two hook procedures text output calls.
//
// SPECIAL.FNT 39744 bytes: 1242 glyphs of 16 rows x 2 bytes (32 bytes each)
//   glyphs    0-125  codes D481h-D4FEh
//   glyph       126  no code
//   glyphs 127-1241  rows D9h-DEh, 188 codes a row (low bytes 31h-7Eh, 91h-FEh)
// HANJA.FNT: glyph k (the Hanja's ordinal) at byte 32 * k, 4888 glyphs.
#pragma once

#include <cstdint>

namespace hangul {

inline constexpr std::uint16_t SYMBOL_GLYPHS = 1242;
inline constexpr std::uint16_t HANJA_COUNT = 4888;
inline constexpr std::uint16_t HANJA_READING_COUNT = 473;
inline constexpr std::uint16_t HANJA_PATH_CHARS = 128;

// One reading of the Hanja table: count Hanja from ordinal first on.
struct HanjaReading {
    std::uint16_t reading; // JohabCode of the reading syllable
    std::uint16_t count;
    std::uint16_t first;
};

// The path of the last HANJA.FNT found, and whether the last check found one.
struct SymbolState {
    char hanja_font_path[HANJA_PATH_CHARS + 1] = {};
    std::uint8_t hanja_font_present = 0;
};

// 0, or -1 when the file cannot be opened (or no buffer can be had).
// Installs symbol_hook on success.
int load_symbol_font(const char* path);
// 0 when the file opens, -1 when not; installs hanja_hook either way.
int check_hanja_font(const char* path);

// glyph_cell bytes 0-31. A code without a glyph in the loaded symbol font
// composes blank, as does every code before a symbol font is loaded.
void compose_symbol(std::uint16_t code);
// glyph_cell bytes 0-31: the glyph from HANJA.FNT (blank where the file has
// none), or without that file the syllable of the Hanja's reading.
void compose_hanja(std::uint16_t code);

// The hook procedures: compose, the full-width attribute passes, the blit.
void draw_symbol(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t code);
void draw_hanja(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t code);

// Ordinal of a Hanja code, and back.
std::uint16_t hanja_index(std::uint16_t code);
std::uint16_t hanja_code(std::uint16_t ordinal);
// Reading syllable of an ordinal; ordinals past the table take its last.
std::uint16_t reading_of_hanja(std::uint16_t ordinal);
// Entry of HANJA_READINGS with that reading, or -1.
std::int16_t find_reading(std::uint16_t reading);
// Field 0 reading, 1 count, 2 first of an entry; 0 for an entry or field
// outside the table.
std::uint16_t reading_field(std::int16_t entry, std::int16_t field);

} // namespace hangul
