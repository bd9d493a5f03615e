// Glyph attributes: bold, outline, shadow, the stretches, the checkerboards,
// underline and inverse, run in place on glyph_cell, and the cell metrics.
#include "hangul/attributes.h"

#include <array>

#include "hangul/compose.h"
#include "hangul/display.h"
#include "hangul/hangul_image.h"

namespace hangul {

namespace {

// Bit of pixel k of a byte, leftmost first.
constexpr std::array<std::uint16_t, 8> SINGLE_BIT_MASKS{0x0080, 0x0040, 0x0020, 0x0010,
                                                        0x0008, 0x0004, 0x0002, 0x0001};

// Scratch sizes: an unstretched full-width cell, and one widened 5 times.
constexpr std::size_t CELL_BYTES = 2 * 16;
constexpr std::size_t WIDE_CELL_BYTES = 2 * MAX_SCALE * 16;

using Scratch = std::array<std::uint8_t, CELL_BYTES>;

// The factor a stretch uses, kept to what glyph_cell holds whatever was stored.
std::int16_t usable_scale(std::int16_t scale) {
    return scale < 1 ? 1 : (scale > MAX_SCALE ? MAX_SCALE : scale);
}

std::int8_t low_signed_byte(std::int16_t v) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF));
}

// The word operations over a bitmap of n bytes.
std::uint16_t words(std::size_t n) { return static_cast<std::uint16_t>(n / 2); }

} // namespace

void set_attributes(std::uint16_t flags) {
    attributes.attr_flags = flags;
    attributes.cell_width = 8;
    attributes.cell_height = 16;
    attributes.cell_row_bytes = 1;
    if (flags & ATTR_STRETCH_X) {
        attributes.cell_width = static_cast<std::uint8_t>(8 * usable_scale(attributes.x_scale));
        attributes.cell_row_bytes = static_cast<std::uint8_t>(usable_scale(attributes.x_scale));
    }
    if (flags & ATTR_STRETCH_Y)
        attributes.cell_height = static_cast<std::uint8_t>(16 * usable_scale(attributes.y_scale));

    // A skip must leave rows to draw and start offsets that fit the signed
    // 8-bit fields; any other skip counts as none, so the window stays inside
    // the cell.
    int skip = static_cast<std::int8_t>(attributes.cell_top_skip);
    if (skip < 0 || skip >= static_cast<std::int8_t>(attributes.cell_height) ||
        2 * skip * attributes.cell_row_bytes > 127)
        skip = 0;
    attributes.half_cell_start = static_cast<std::int8_t>(skip * attributes.cell_row_bytes);
    attributes.full_cell_start = static_cast<std::int8_t>(2 * attributes.half_cell_start);
    attributes.cell_height = static_cast<std::uint8_t>(attributes.cell_height - skip);
}

void set_scale(std::int16_t x, std::int16_t y) {
    attributes.x_scale = usable_scale(low_signed_byte(x));
    attributes.y_scale = usable_scale(low_signed_byte(y));
}

void set_top_skip(std::uint16_t rows) {
    attributes.cell_top_skip = static_cast<std::uint8_t>(rows & 0xFF);
    set_attributes(attributes.attr_flags);
}

namespace {

// Bold, outline and shadow work on the unstretched glyph; the stretches
// enlarge their result; the last four work on the finished, drawn window.
void apply_attributes(std::uint8_t w, std::uint8_t window_w, std::int8_t start) {
    if (!attributes.attr_flags) return;
    if (attributes.attr_flags & ATTR_BOLD) apply_bold(display.glyph_cell, w, 16);
    if (attributes.attr_flags & ATTR_OUTLINE) apply_outline(display.glyph_cell, w, 16);
    if (attributes.attr_flags & ATTR_SHADOW) apply_shadow(display.glyph_cell, w, 16);
    if (attributes.attr_flags & ATTR_STRETCH_X) stretch_x(display.glyph_cell, w, 16);
    if (attributes.attr_flags & ATTR_STRETCH_Y) stretch_y(display.glyph_cell, window_w, 16);
    std::uint8_t* window = display.glyph_cell + start;
    if (attributes.attr_flags & ATTR_HALFTONE)
        apply_halftone(window, window_w, attributes.cell_height);
    if (attributes.attr_flags & ATTR_SHADED) apply_shade(window, window_w, attributes.cell_height);
    if (attributes.attr_flags & ATTR_UNDERLINE)
        apply_underline(window, window_w, attributes.cell_height);
    if (attributes.attr_flags & ATTR_INVERSE)
        apply_inverse(window, window_w, attributes.cell_height);
}

} // namespace

void apply_attributes_half() {
    apply_attributes(1, attributes.cell_row_bytes, attributes.half_cell_start);
}

void apply_attributes_full() {
    apply_attributes(2, static_cast<std::uint8_t>(2 * attributes.cell_row_bytes),
                     attributes.full_cell_start);
}

void apply_bold(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    if (n > CELL_BYTES) return;
    Scratch t{};
    rows_shift_right(t.data(), cell, w, rows);
    word_or(cell, t.data(), words(n));
}

void apply_outline(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    if (n > CELL_BYTES) return;
    Scratch a{}, b{}, c{};
    rows_shift_right(a.data(), cell, w, rows);
    rows_shift_left(b.data(), cell, w, rows);
    word_or(a.data(), b.data(), words(n));
    rows_shift_up(b.data(), cell, w, rows);
    rows_shift_down(c.data(), cell, w, rows);
    word_or(b.data(), c.data(), words(n));
    word_or(a.data(), b.data(), words(n));
    word_xor(cell, a.data(), words(n));
}

void apply_shadow(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    if (n > CELL_BYTES) return;
    Scratch a{}, b{};
    rows_shift_down(a.data(), cell, w, rows);
    rows_shift_right(b.data(), cell, w, rows);
    word_or(a.data(), b.data(), words(n));
    word_xor(cell, a.data(), words(n));
}

void stretch_x(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    if (n > CELL_BYTES) return;
    Scratch source{};
    for (std::size_t i = 0; i < n; ++i) source[i] = cell[i];
    std::int16_t scale = usable_scale(attributes.x_scale);
    std::size_t o = 0;
    for (std::size_t b = 0; b < n; ++b) {
        for (std::uint16_t mask : SINGLE_BIT_MASKS) {
            bool ink = source[b] & mask;
            for (std::int16_t r = 0; r < scale; ++r, ++o) {
                auto bit = static_cast<std::uint8_t>(0x80 >> (o % 8));
                if (ink)
                    cell[o / 8] |= bit;
                else
                    cell[o / 8] &= static_cast<std::uint8_t>(~bit);
            }
        }
    }
}

void stretch_y(std::uint8_t* cell, std::uint8_t w, std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    if (n > WIDE_CELL_BYTES) return;
    std::array<std::uint8_t, WIDE_CELL_BYTES> source;
    for (std::size_t i = 0; i < n; ++i) source[i] = cell[i];
    std::int16_t scale = usable_scale(attributes.y_scale);
    std::uint8_t* out = cell;
    for (std::uint8_t r = 0; r < rows; ++r)
        for (std::int16_t k = 0; k < scale; ++k)
            for (std::uint8_t b = 0; b < w; ++b) *out++ = source[std::size_t{r} * w + b];
}

void apply_halftone(std::uint8_t* window, std::uint8_t w, std::uint8_t rows) {
    for (std::uint8_t r = 0; r < rows; ++r) {
        std::uint8_t pattern = (r % 2) ? 0x55 : 0xAA;
        for (std::uint8_t b = 0; b < w; ++b) *window++ &= pattern;
    }
}

void apply_shade(std::uint8_t* window, std::uint8_t w, std::uint8_t rows) {
    for (std::uint8_t r = 0; r < rows; ++r) {
        std::uint8_t pattern = (r % 2) ? 0x55 : 0xAA;
        for (std::uint8_t b = 0; b < w; ++b) *window++ |= pattern;
    }
}

void apply_underline(std::uint8_t* window, std::uint8_t w, std::uint8_t rows) {
    if (!rows) return;
    std::uint8_t* last = window + std::size_t{w} * (rows - 1);
    for (std::uint8_t b = 0; b < w; ++b) last[b] = 0xFF;
}

void apply_inverse(std::uint8_t* window, std::uint8_t w, std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    for (std::size_t i = 0; i < n; ++i) window[i] = static_cast<std::uint8_t>(~window[i]);
}

void rows_shift_left(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                     std::uint8_t rows) {
    for (std::uint8_t r = 0; r < rows; ++r, src += w, dst += w)
        for (std::uint8_t b = 0; b < w; ++b) {
            std::uint8_t carry = (b + 1 < w) ? src[b + 1] >> 7 : 0;
            dst[b] = static_cast<std::uint8_t>((src[b] << 1) | carry);
        }
}

void rows_shift_right(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                      std::uint8_t rows) {
    for (std::uint8_t r = 0; r < rows; ++r, src += w, dst += w)
        for (std::uint8_t b = 0; b < w; ++b) {
            std::uint8_t carry = b ? static_cast<std::uint8_t>(src[b - 1] << 7) : 0;
            dst[b] = static_cast<std::uint8_t>((src[b] >> 1) | carry);
        }
}

void rows_shift_up(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                   std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    for (std::size_t i = 0; i + w < n; ++i) dst[i] = src[i + w];
    for (std::size_t i = n - w; i < n; ++i) dst[i] = 0;
}

void rows_shift_down(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t w,
                     std::uint8_t rows) {
    std::size_t n = std::size_t{w} * rows;
    for (std::size_t i = 0; i < w; ++i) dst[i] = 0;
    for (std::size_t i = w; i < n; ++i) dst[i] = src[i - w];
}

} // namespace hangul
