// Display and font set-up: the VGA and memory checks, the library buffers,
// ENG.FNT and HAN.FNT from the program's own directory, mode 12h on and off.
//
// ENG.FNT  4096 bytes: 256 glyphs of 16 rows x 1 byte; byte value v at 16 * v.
// HAN.FNT 11520 bytes: component glyphs of 16 rows x 2 bytes (32 bytes each)
//   offset    0, 5120 bytes: initial consonants, 8 sets of 20 glyphs
//   offset 5120, 2816 bytes: medial vowels,      4 sets of 22 glyphs
//   offset 7936, 3584 bytes: final consonants,   4 sets of 28 glyphs
// Bit 7 of a byte is the leftmost pixel, a 1 bit is ink.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hangul {

// Results of display_setup.
inline constexpr int SETUP_OK = 0;
inline constexpr int SETUP_NO_VGA = 1;      // nothing allocated, display untouched
inline constexpr int SETUP_NO_MEMORY = 2;   // nothing allocated, display untouched
inline constexpr int SETUP_NO_ENG_FONT = 3; // five buffers allocated, display untouched
inline constexpr int SETUP_NO_HAN_FONT = 4; // five buffers allocated, ENG.FNT loaded

// Buffer sizes in bytes.
inline constexpr std::size_t GLYPH_CELL_BYTES = 800;
inline constexpr std::size_t ENG_FONT_BYTES = 4096;
inline constexpr std::size_t HAN_INITIAL_FONT_BYTES = 5120;
inline constexpr std::size_t HAN_MEDIAL_FONT_BYTES = 2816;
inline constexpr std::size_t HAN_FINAL_FONT_BYTES = 3584;
inline constexpr std::size_t SYMBOL_FONT_BYTES = 39744;
inline constexpr std::size_t FONT_PATH_BYTES = 128;

// Draws one symbol or Hanja at (x, y) with a colour attribute.
using GlyphHook = void (*)(std::int16_t x, std::int16_t y, std::uint8_t colour,
                           std::uint16_t code);

struct DisplayState {
    // Library buffers: null until display_setup allocates them (symbol_font
    // until the first symbol font load); display_shutdown frees them.
    std::uint8_t* glyph_cell = nullptr;
    std::uint8_t* eng_font = nullptr;
    std::uint8_t* han_initial_font = nullptr;
    std::uint8_t* han_medial_font = nullptr;
    std::uint8_t* han_final_font = nullptr;
    std::uint8_t* symbol_font = nullptr;
    // Null when not installed: text output then leaves the character's place empty.
    GlyphHook symbol_hook = nullptr;
    GlyphHook hanja_hook = nullptr;
    // Where each font's path is built: the program's directory and the file name.
    char font_dir_path[FONT_PATH_BYTES] = {};
};

// Font names without directory; the memory needed in kilobytes. SETUP_*.
int display_setup(const char* eng_font_name, const char* han_font_name,
                  std::int16_t required_kb);
// Frees what display_setup allocated (and symbol_font) and sets text mode 3.
// The pointers keep their values.
void display_shutdown();
// 0, or -1 when the file cannot be opened. A short file leaves the rest of
// the buffers zero.
int load_eng_font(const char* path);
int load_han_font(const char* path);

} // namespace hangul
