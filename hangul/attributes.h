// Glyph attributes: the bitmap passes that run on the glyph cell between
// composition and the blit, and the cell metrics the blit and the advance use.
#pragma once

#include <cstdint>

namespace hangul {

// Attribute bits of attr_flags.
inline constexpr std::uint16_t ATTR_BOLD = 0x01;
inline constexpr std::uint16_t ATTR_OUTLINE = 0x02;
inline constexpr std::uint16_t ATTR_SHADOW = 0x04;
inline constexpr std::uint16_t ATTR_STRETCH_Y = 0x08;
inline constexpr std::uint16_t ATTR_STRETCH_X = 0x10;
inline constexpr std::uint16_t ATTR_HALFTONE = 0x20;
inline constexpr std::uint16_t ATTR_SHADED = 0x40;
inline constexpr std::uint16_t ATTR_UNDERLINE = 0x80;
inline constexpr std::uint16_t ATTR_INVERSE = 0x100;

// Largest stretch factor: a full-width cell stretched 5 x 5 fills glyph_cell.
inline constexpr std::int16_t MAX_SCALE = 5;

// The attribute settings and the cell metrics; at program start they are
// what set_attributes(0) derives with scale 1 and no top skip.
struct AttributeState {
    // Settings.
    std::uint16_t attr_flags = 0;
    std::int16_t x_scale = 1;
    std::int16_t y_scale = 1;
    std::uint8_t cell_top_skip = 0;

    // Metrics, derived by set_attributes (and set_top_skip through it).
    std::uint8_t cell_width = 8;     // pixels of a half-width character
    std::uint8_t cell_height = 16;   // rows drawn
    std::uint8_t cell_row_bytes = 1; // bytes per row of a half-width cell
    std::int8_t half_cell_start = 0; // glyph_cell offset of the first drawn row
    std::int8_t full_cell_start = 0; // the same for a full-width cell
};

void set_attributes(std::uint16_t flags);
// Factors from the low 8 bits (signed), kept to 1..MAX_SCALE; the metrics
// follow at the next set_attributes.
void set_scale(std::int16_t x, std::int16_t y);
void set_top_skip(std::uint16_t rows);

// All passes chosen by attr_flags, on the character just composed.
void apply_attributes_half();
void apply_attributes_full();

// The single passes, in place on a cell of rows rows of w bytes.
void apply_bold(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows);
void apply_outline(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows);
void apply_shadow(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows);
void stretch_x(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows);
void stretch_y(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows);
// These take the drawn window: its first byte, row width and row count.
void apply_halftone(std::uint8_t* window, std::uint8_t w, std::uint8_t rows);
void apply_shade(std::uint8_t* window, std::uint8_t w, std::uint8_t rows);
void apply_underline(std::uint8_t* window, std::uint8_t w, std::uint8_t rows);
void apply_inverse(std::uint8_t* window, std::uint8_t w, std::uint8_t rows);

// One-pixel shifts of a bitmap into a separate destination; pixels shifted
// in from outside are 0.
void rows_shift_left(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                     std::uint8_t rows);
void rows_shift_right(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                      std::uint8_t rows);
void rows_shift_up(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                   std::uint8_t rows);
void rows_shift_down(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                     std::uint8_t rows);

} // namespace hangul
