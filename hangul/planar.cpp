// Planar drawing through the graphics controller: colours go in the
// set/reset register and display bytes are written as pixel masks (write
// mode 3), each after a read that loads the latches with the old pixels;
// the platform takes them a block of rows at a time.
#include "hangul/planar.h"

#include <array>

#include "hangul/hangul_image.h"
#include "platform/display.h"
#include "platform/ports.h"

namespace hangul {

namespace {

constexpr std::uint16_t GC_PORT = 0x3CE;
constexpr std::uint8_t GC_SET_RESET = 0;
constexpr std::uint8_t GC_ENABLE_SET_RESET = 1;
constexpr std::uint8_t GC_DATA_ROTATE = 3;
constexpr std::uint8_t GC_READ_MAP = 4;
constexpr std::uint8_t GC_MODE = 5;
constexpr std::uint8_t GC_BIT_MASK = 8;
constexpr std::uint8_t MODE_WRITE3_READ0 = 0x03;
constexpr std::int16_t ROW_BYTES = 80;

void gc_write(std::uint8_t index, std::uint8_t value) {
    platform::port_out16(GC_PORT, static_cast<std::uint16_t>(value << 8 | index));
}

void drawing_setup(std::uint16_t colour) {
    gc_write(GC_MODE, MODE_WRITE3_READ0);
    gc_write(GC_DATA_ROTATE, drawing.raster_op);
    gc_write(GC_SET_RESET, static_cast<std::uint8_t>(colour));
    gc_write(GC_ENABLE_SET_RESET, 0x0F);
}

std::uint16_t byte_offset(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(ROW_BYTES * y + (x >> 3));
}

// Read first so the latches hold the byte's old pixels.
void mask_write(std::uint16_t offset, std::uint8_t mask) {
    platform::vram_read(offset);
    platform::vram_write(offset, mask);
}

// A block of masked writes: rows rows of count bytes, ROW_BYTES apart, each
// byte read first. Row r takes the masks from masks + r * masks_stride (0:
// every row the same). One platform call for the whole block.
void mask_block(std::uint16_t offset, std::int16_t count, std::int16_t rows,
                const std::uint8_t* masks, std::uint16_t masks_stride) {
    platform::vram_read_then_write(offset, ROW_BYTES, count, rows, masks, masks_stride);
}

// Masked writes at consecutive offsets, gathered and handed to the platform
// a run at a time, for rows whose masks are worked out byte by byte.
// Whatever is gathered goes out when the run ends, before the next port access.
class MaskRun {
public:
    explicit MaskRun(std::uint16_t offset) : offset_(offset) {}
    MaskRun(const MaskRun&) = delete;
    MaskRun& operator=(const MaskRun&) = delete;
    ~MaskRun() { flush(); }

    void add(std::uint8_t mask) {
        if (count_ == static_cast<std::int16_t>(masks_.size())) flush();
        masks_[count_++] = mask;
    }
    // The offset after the last mask added.
    std::uint16_t end() const { return static_cast<std::uint16_t>(offset_ + count_); }

private:
    void flush() {
        mask_block(offset_, count_, 1, masks_.data(), 0);
        offset_ = end();
        count_ = 0;
    }

    std::array<std::uint8_t, 32> masks_;
    std::uint16_t offset_;
    std::int16_t count_ = 0;
};

// The display bytes and edge masks of a span of n pixels from x.
struct Span {
    std::int16_t bytes;
    std::uint8_t left;
    std::uint8_t right; // 0: the span ends on a byte boundary
};

Span span_of(std::int16_t x, std::int16_t n) {
    const int s = x & 7;
    const int e = (x + n) & 7;
    return {static_cast<std::int16_t>((s + n + 7) / 8), static_cast<std::uint8_t>(0xFF >> s),
            e == 0 ? std::uint8_t{0} : EDGE_MASKS[e]};
}

// Spans up to this many bytes (more than a screen row) go out as one block.
constexpr std::int16_t BLOCK_SPAN_BYTES = 96;

// The masks of one row of a span, left to right, into out (room for
// max(span.bytes, 1) of them); returns how many.
std::int16_t span_masks(const Span& span, std::uint8_t* out) {
    if (span.bytes <= 1) {
        out[0] = span.right != 0 ? span.left & span.right : span.left;
        return 1;
    }
    std::int16_t n = 0;
    std::int16_t full = span.bytes;
    if (span.right != 0) --full;
    if (span.left != 0xFF) {
        out[n++] = span.left;
        --full;
    }
    for (; full > 0; --full) out[n++] = 0xFF;
    if (span.right != 0) out[n++] = span.right;
    return n;
}

// Rows of a span from offset, each in the same column one row below the
// last (counted from the end of the row: a span of under one byte still
// writes one).
void span_rows(std::uint16_t offset, const Span& span, std::int16_t rows) {
    const auto next_row = static_cast<std::uint16_t>(ROW_BYTES - span.bytes);
    if (span.bytes <= BLOCK_SPAN_BYTES) {
        std::array<std::uint8_t, BLOCK_SPAN_BYTES> masks;
        const std::int16_t n = span_masks(span, masks.data());
        platform::vram_read_then_write(offset, static_cast<std::uint16_t>(n + next_row), n, rows,
                                       masks.data(), 0);
        return;
    }
    for (std::int16_t row = 0; row < rows; ++row) {
        MaskRun run(offset);
        std::int16_t full = span.bytes;
        if (span.right != 0) --full;
        if (span.left != 0xFF) {
            run.add(span.left);
            --full;
        }
        for (; full > 0; --full) run.add(0xFF);
        if (span.right != 0) run.add(span.right);
        offset = static_cast<std::uint16_t>(run.end() + next_row);
    }
}

} // namespace

std::uint16_t read_pixel(std::int16_t x, std::int16_t y) {
    const std::uint16_t offset = byte_offset(x, y);
    const int bit = 7 - (x & 7);
    std::uint16_t colour = 0;
    for (std::uint8_t p = 0; p < 4; ++p) {
        gc_write(GC_READ_MAP, p);
        if ((platform::vram_read(offset) >> bit) & 1) colour |= static_cast<std::uint16_t>(1 << p);
    }
    gc_write(GC_READ_MAP, 0);
    return colour;
}

void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t colour) {
    drawing_setup(colour);
    mask_write(byte_offset(x, y), static_cast<std::uint8_t>(0x80 >> (x & 7)));
}

void hline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour) {
    drawing_setup(colour);
    span_rows(byte_offset(x, y), span_of(x, length), 1);
}

void vline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour) {
    drawing_setup(colour);
    const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
    std::uint16_t offset = byte_offset(x, y);
    for (std::int16_t row = 0; row < length; ++row) {
        mask_write(offset, mask);
        offset = static_cast<std::uint16_t>(offset + ROW_BYTES);
    }
}

void double_hline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour1,
                  std::uint16_t colour2) {
    hline(x, y, length, colour1);
    hline(x, static_cast<std::int16_t>(y + 1), length, colour2);
}

void double_vline(std::int16_t x, std::int16_t y, std::int16_t length, std::uint16_t colour1,
                  std::uint16_t colour2) {
    vline(x, y, length, colour1);
    vline(static_cast<std::int16_t>(x + 1), y, length, colour2);
}

void fill_box(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
              std::uint16_t colour) {
    drawing_setup(colour);
    span_rows(byte_offset(x, y), span_of(x, width), height);
}

void bevel_box(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
               std::uint16_t light, std::uint16_t dark) {
    hline(x, y, width, light);
    vline(x, y, height, light);
    hline(x, static_cast<std::int16_t>(y + height - 1), width, dark);
    vline(static_cast<std::int16_t>(x + width - 1), static_cast<std::int16_t>(y + 1),
          static_cast<std::int16_t>(height - 1), dark);
}

void panel_box(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
               std::uint16_t fill, std::uint16_t light, std::uint16_t dark) {
    bevel_box(x, y, width, height, light, dark);
    fill_box(static_cast<std::int16_t>(x + 1), static_cast<std::int16_t>(y + 1),
             static_cast<std::int16_t>(width - 2), static_cast<std::int16_t>(height - 2), fill);
}

void put_bytes(std::int16_t column, std::int16_t y, std::int16_t width_bytes,
               std::int16_t height, std::uint8_t colour, const std::uint8_t* bitmap) {
    gc_write(GC_MODE, MODE_WRITE3_READ0);
    gc_write(GC_ENABLE_SET_RESET, 0x0F);
    gc_write(GC_BIT_MASK, 0xFF);
    const auto start = static_cast<std::uint16_t>(ROW_BYTES * y + column);
    if (drawing.opaque_text == 1) {
        gc_write(GC_SET_RESET, colour / 16);
        // Every pixel of the box takes the background: no latches needed.
        for (std::int16_t row = 0; row < height; ++row)
            for (std::int16_t b = 0; b < width_bytes; ++b)
                platform::vram_write(static_cast<std::uint16_t>(start + ROW_BYTES * row + b), 0xFF);
    }
    gc_write(GC_SET_RESET, colour);
    mask_block(start, width_bytes, height, bitmap, static_cast<std::uint16_t>(width_bytes));
}

void blit_glyph(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::uint8_t colour, const std::uint8_t* bitmap) {
    if (drawing.opaque_text) fill_box(x, y, width, height, colour / 16);
    drawing_setup(colour);
    const int s = x & 7;
    const std::int16_t row_bytes = width / 8;
    std::uint16_t row_start = byte_offset(x, y);
    if (s == 0) {
        // Byte-aligned: the bitmap rows are the masks.
        mask_block(row_start, row_bytes, height, bitmap, static_cast<std::uint16_t>(row_bytes));
        return;
    }
    for (std::int16_t row = 0; row < height; ++row) {
        const std::uint8_t* bits = bitmap + row * row_bytes;
        MaskRun run(row_start);
        run.add(static_cast<std::uint8_t>(bits[0] >> s));
        for (std::int16_t k = 1; k < row_bytes; ++k)
            run.add(static_cast<std::uint8_t>(bits[k - 1] << (8 - s) | bits[k] >> s));
        run.add(static_cast<std::uint8_t>(bits[row_bytes - 1] << (8 - s)) & EDGE_MASKS[s]);
        row_start = static_cast<std::uint16_t>(row_start + ROW_BYTES);
    }
}

} // namespace hangul
