// Text output: classify each byte pair, compose it into glyph_cell, run the
// attribute passes and blit it; windows of a line with cut edge characters.
#include "hangul/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hangul/attributes.h"
#include "hangul/compose.h"
#include "hangul/display.h"
#include "hangul/hangul_image.h"
#include "hangul/planar.h"
#include "hangul/symbols.h"

namespace hangul {

namespace {

std::uint16_t pair_code(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::int16_t advance(std::int16_t x, int cells) {
    return static_cast<std::int16_t>(x + cells * attributes.cell_width);
}

// Draws the character at p (whose first byte is not the terminator) and
// returns the bytes it takes; x moves past it.
int draw_character(std::int16_t& x, std::int16_t y, std::uint8_t colour, const std::uint8_t* p) {
    std::uint16_t code = pair_code(p);
    if (is_hangul_code(code)) {
        draw_full_hangul(x, y, colour, code);
    } else if (is_symbol_code(code)) {
        if (display.symbol_hook) display.symbol_hook(x, y, colour, code);
    } else if (is_hanja_code(code)) {
        if (display.hanja_hook) display.hanja_hook(x, y, colour, code);
    } else {
        draw_half_glyph(x, y, colour, p[0]);
        x = advance(x, 1);
        return 1;
    }
    x = advance(x, 2);
    return 2;
}

// One half of a two-byte character, composed without the hooks, as a
// half-width cell.
void draw_cut_half(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t code,
                   int side) {
    if (is_hangul_code(code))
        compose_hangul(code);
    else if (is_symbol_code(code))
        compose_symbol(code);
    else
        compose_hanja(code);
    extract_half(side);
    apply_attributes_half();
    blit_glyph(x, y, attributes.cell_width, attributes.cell_height, colour,
               display.glyph_cell + attributes.half_cell_start);
}

} // namespace

void draw_half_glyph(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint8_t byte) {
    compose_ascii(byte);
    apply_attributes_half();
    blit_glyph(x, y, attributes.cell_width, attributes.cell_height, colour,
               display.glyph_cell + attributes.half_cell_start);
}

void draw_full_hangul(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t code) {
    compose_hangul(code);
    apply_attributes_full();
    blit_glyph(x, y, static_cast<std::int16_t>(2 * attributes.cell_width), attributes.cell_height,
               colour, display.glyph_cell + attributes.full_cell_start);
}

void draw_string(std::int16_t x, std::int16_t y, std::uint8_t colour, const char* text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    while (*p) p += draw_character(x, y, colour, p);
}

std::uint16_t draw_window(std::int16_t x, std::int16_t y, std::uint8_t colour,
                          std::uint16_t start, std::int16_t count, const char* text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    const auto len = static_cast<std::uint16_t>(std::strlen(text));
    if (start >= len || count <= 0) return len;
    int n = count;
    if (start + n >= len) n = len - start;

    int pos = start;
    const int last = start + n - 1;
    const bool left_cut = byte_class_at(text, static_cast<std::int16_t>(pos)) == BYTE_TRAIL;
    const bool right_cut = byte_class_at(text, static_cast<std::int16_t>(last)) == BYTE_LEAD;

    if (left_cut) {
        draw_cut_half(x, y, colour, pair_code(bytes + pos - 1), 1);
        x = advance(x, 1);
        ++pos;
        --n;
    }
    if (right_cut) --n;
    while (n > 0) {
        int used = draw_character(x, y, colour, bytes + pos);
        pos += used;
        n -= used;
    }
    // The walk pairs bytes by code, the cut test by byte value: when the walk
    // has already drawn the cut byte as part of a character there is no half
    // left to draw (and the bytes after it may lie past the terminator).
    if (right_cut && pos == last) draw_cut_half(x, y, colour, pair_code(bytes + last), 0);
    return len;
}

void draw_format(std::int16_t x, std::int16_t y, std::uint8_t colour, const char* format, ...) {
    char buffer[FORMAT_BUFFER_BYTES];
    va_list values;
    va_start(values, format);
    std::vsnprintf(buffer, sizeof buffer, format, values);
    va_end(values);
    draw_string(x, y, colour, buffer);
}

void put_ascii_glyph(std::int16_t column, std::int16_t y, std::uint8_t colour, std::uint16_t code) {
    compose_ascii(code);
    put_bytes(column, y, 1, 16, colour, display.glyph_cell);
}

void put_hangul_glyph(std::int16_t column, std::int16_t y, std::uint8_t colour,
                      std::uint16_t code) {
    compose_hangul(code);
    put_bytes(column, y, 2, 16, colour, display.glyph_cell);
}

void put_symbol_glyph(std::int16_t column, std::int16_t y, std::uint8_t colour,
                      std::uint16_t code) {
    compose_symbol(code);
    put_bytes(column, y, 2, 16, colour, display.glyph_cell);
}

void put_hanja_glyph(std::int16_t column, std::int16_t y, std::uint8_t colour,
                     std::uint16_t code) {
    compose_hanja(code);
    put_bytes(column, y, 2, 16, colour, display.glyph_cell);
}

} // namespace hangul
