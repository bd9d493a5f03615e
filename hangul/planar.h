// Planar drawing on the four planes of VGA mode 12h (80 bytes a row, bit 7
// the leftmost pixel) through the graphics controller. Nothing clips.
//
// Coordinates are pixels, x 0-639, y from the top (rows 480-818 exist but
// are not shown). A colour is 0-15 in the low 4 bits; a colour attribute has
// the foreground in the low nibble and the background in the high one.
#pragma once

#include <array>
#include <cstdint>

namespace hangul {

// Entry k: the k leftmost pixels of a byte.
inline constexpr std::array<std::uint8_t, 8> EDGE_MASKS = {0x00, 0x80, 0xC0, 0xE0,
                                                           0xF0, 0xF8, 0xFC, 0xFE};

struct DrawingState {
    // Data rotate/function register value for every drawing call: bits 0-2
    // rotate count, bits 3-4 function (0 replace, 1 AND, 2 OR, 3 XOR).
    std::uint8_t raster_op = 0;
    // 1: blit_glyph and put_bytes first fill the box with the background colour.
    std::uint8_t opaque_text = 0;
};

std::uint16_t read_pixel(std::int16_t x, std::int16_t y);
void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t colour);
// Lengths, widths and heights are at least 1.
void hline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour);
void vline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour);
void double_hline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour1,
                  std::uint16_t colour2);
void double_vline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour1,
                  std::uint16_t colour2);
void fill_box(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
              std::uint16_t colour);
// Top and left edges light, bottom and right edges dark.
void bevel_box(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
               std::uint16_t light, std::uint16_t dark);
void panel_box(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
               std::uint16_t fill, std::uint16_t light, std::uint16_t dark);
// A bitmap of width_bytes bytes a row at x = 8 * column.
void put_bytes(std::int16_t column, std::int16_t y, std::int16_t width_bytes,
               std::int16_t height, std::uint8_t colour, const std::uint8_t* bitmap);
// A bitmap of width / 8 bytes a row at any x; width a multiple of 8. Ink in
// the foreground; with opaque_text the box is first filled with the background.
void blit_glyph(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::uint8_t colour, const std::uint8_t* bitmap);

} // namespace hangul
