/*
 * Checks the planar drawing primitives pixel by pixel against a model of what each should leave on
 * the screen. scramble() loads noise into the four planes and keeps a copy in planes_before; a
 * test then draws, and expect_rows or expect_box compares the planes with that copy. A test that
 * draws again must scramble first or cover both drawings in one check, since earlier drawing would
 * count as a stray change. The settings in drawing persist between calls, so tests put them back
 * to zero.
 */
#include <functional>

#include "hangul_fixture.h"

namespace {

using namespace hangul;
using hangul_test::HangulFixture;

// Planes full of random pixels, so that every pixel a primitive should
// leave alone shows whether it did.
class Planar : public HangulFixture {
protected:
    void SetUp() override {
        setup_display_or_fail();
        scramble();
    }

    // The noise is made once from a fixed seed, so each call restores the same picture and a
    // failure repeats. The display must be set up before the first call, as SetUp does.
    void scramble() {
        static const auto noise = hangul_test::random_bytes(4 * machine::VGA_PLANE_BYTES, 99);
        for (int p = 0; p < 4; ++p) {
            vga.load_plane(p, noise.data() + p * machine::VGA_PLANE_BYTES);
            planes_before[p] = vga.plane(p);
        }
    }

    // Rows are 80 bytes and bit 7 is the leftmost pixel; plane p supplies bit p of the colour.
    // Pixel (10, 2) is at offset 2 * 80 + 1 = 161, bit 7 - 2 = 5.
    std::uint8_t old_pixel(int x, int y) const {
        const std::size_t offset = static_cast<std::size_t>(y) * 80 + x / 8;
        std::uint8_t colour = 0;
        for (int p = 0; p < 4; ++p)
            colour |= static_cast<std::uint8_t>(((planes_before[p][offset] >> (7 - x % 8)) & 1) << p);
        return colour;
    }

    // Rows first_row..last_row must show what expected gives for each pixel
    // (given its old colour); every other byte of the planes is unchanged.
    void expect_rows(int first_row, int last_row,
                     const std::function<std::uint8_t(int x, int y, std::uint8_t old)>& expected) {
        // The rows become a half-open byte range: rows 31 to 35 are bytes 2480 up to, not
        // including, 2880.
        const std::size_t from = static_cast<std::size_t>(first_row) * 80;
        const std::size_t to = static_cast<std::size_t>(last_row + 1) * 80;
        for (int p = 0; p < 4; ++p) {
            const auto& now = vga.plane(p);
            const auto& old = planes_before[p];
            // Comparing whole planes outside the range also catches writes into memory below the
            // visible rows.
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(from),
                                   old.begin()) &&
                        std::equal(now.begin() + static_cast<std::ptrdiff_t>(to), now.end(),
                                   old.begin() + static_cast<std::ptrdiff_t>(to)))
                << "plane " << p << " changed outside rows " << first_row << "-" << last_row;
        }
        int wrong = 0;
        for (int y = first_row; y <= last_row; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint8_t want = expected(x, y, old_pixel(x, y));
                // Every mismatch is counted, but only the first five are printed, so a badly wrong
                // picture doesn't flood the log.
                if (pixel(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{pixel(x, y)}
                                  << ", expected " << int{want};
            }
        EXPECT_EQ(wrong, 0);
    }

    // Pixels inside the box take colour, the rest keep theirs.
    void expect_box(int bx, int by, int w, int h, std::uint8_t colour) {
        // The box must have at least one row. Pixels beside it in the same rows go through the
        // lambda; rows above and below are compared as bytes by expect_rows.
        expect_rows(by, by + h - 1, [&](int x, int y, std::uint8_t old) {
            return x >= bx && x < bx + w && y >= by && y < by + h ? colour : old;
        });
    }

    std::array<std::array<std::uint8_t, machine::VGA_PLANE_BYTES>, 4> planes_before{};
};

struct SpanCase {
    std::int16_t x;
    std::int16_t length;
    const char* what;
};

// Spans within one byte, on byte boundaries, across them, and whole rows.
constexpr SpanCase SPAN_CASES[] = {
    {3, 4, "inside one byte"},
    {0, 8, "exactly one byte"},
    {5, 3, "to the end of its byte"},
    {1, 7, "to the end of its byte, from pixel 1"},
    {0, 1, "first pixel of a byte"},
    {7, 1, "last pixel of a byte"},
    {7, 2, "two edge bytes, nothing between"},
    {8, 16, "starts and ends on boundaries"},
    {8, 13, "starts on a boundary"},
    {13, 11, "ends on a boundary"},
    {5, 20, "both edges partial"},
    {3, 630, "nearly the whole row"},
    {0, 640, "the whole row"},
};

TEST_F(Planar, HlineColoursExactlyItsPixels) {
    for (const auto& c : SPAN_CASES) {
        SCOPED_TRACE(c.what);
        scramble();
        hline(c.x, 200, c.length, 12);
        expect_box(c.x, 200, c.length, 1, 12);
    }
}

TEST_F(Planar, FillBoxColoursExactlyItsRectangle) {
    for (const auto& c : SPAN_CASES) {
        SCOPED_TRACE(c.what);
        scramble();
        fill_box(c.x, 31, c.length, 5, 9);
        expect_box(c.x, 31, c.length, 5, 9);
    }
}

TEST_F(Planar, FillBoxReachesHiddenRowsHarmlessly) {
    // The page view's last fill ends at row 495, below the visible 480.
    fill_box(0, 470, 640, 26, 6);
    expect_box(0, 470, 640, 26, 6);
}

TEST_F(Planar, VlineAndPutPixelAtEveryBitOfAByte) {
    // These eight columns share byte 2 of the row and run through its bits from 7 down to 0.
    for (std::int16_t x = 16; x < 24; ++x) {
        scramble();
        vline(x, 10, 7, 3);
        expect_box(x, 10, 1, 7, 3);
        // Without fresh noise the line in rows 10 to 16 would count as a change outside row 300.
        scramble();
        put_pixel(x, 300, 14);
        expect_box(x, 300, 1, 1, 14);
    }
}

TEST_F(Planar, ReadPixelGivesBackEveryColourAndLeavesReadMapZero) {
    for (std::uint16_t c = 0; c < 16; ++c) {
        // A step of 3 takes x through all eight bit positions twice over the 16 colours, and
        // leaves x + 1 undrawn so that it still shows the noise.
        const auto x = static_cast<std::int16_t>(100 + 3 * c);
        put_pixel(x, 50, c);
        EXPECT_EQ(read_pixel(x, 50), c);
        EXPECT_EQ(read_pixel(x + 1, 50), old_pixel(x + 1, 50));
    }
    // Graphics controller register 4 selects the plane the CPU reads. Reading a pixel needs all
    // four planes, so the register has to be put back to plane 0 afterwards.
    EXPECT_EQ(vga.gc_register(4), 0);
}

TEST_F(Planar, OnlyTheLowFourBitsOfAColourCount) {
    // FFF5h keeps only its low four bits and draws as colour 5.
    hline(10, 10, 20, 0xFFF5);
    expect_box(10, 10, 20, 1, 5);
}

struct FunctionCase {
    std::uint8_t raster_op;
    std::uint8_t (*combine)(std::uint8_t colour, std::uint8_t old);
};

// The values are the VGA function select bits: replace, AND, OR and XOR with the latched pixels.
// Colour 10 over an old 12 gives 10, 8, 14 and 6 in turn.
TEST_F(Planar, RasterOpCombinesWithTheOldPixels) {
    const FunctionCase cases[] = {
        {0x00, [](std::uint8_t c, std::uint8_t) { return c; }},
        {0x08, [](std::uint8_t c, std::uint8_t o) { return static_cast<std::uint8_t>(c & o); }},
        {0x10, [](std::uint8_t c, std::uint8_t o) { return static_cast<std::uint8_t>(c | o); }},
        {0x18, [](std::uint8_t c, std::uint8_t o) { return static_cast<std::uint8_t>(c ^ o); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.raster_op});
        scramble();
        drawing.raster_op = c.raster_op;
        fill_box(5, 40, 30, 3, 10);
        expect_rows(40, 42, [&](int x, int y, std::uint8_t old) {
            return x >= 5 && x < 35 && y >= 40 && y < 43 ? c.combine(10, old) : old;
        });
        drawing.raster_op = 0;
    }
}

TEST_F(Planar, DoubleLinesDrawTwoNeighbours) {
    double_hline(20, 60, 30, 1, 2);
    double_vline(300, 100, 9, 4, 5);
    // One check covers both shapes because each would fail a separate check of the other's rows.
    // The range ends at row 108, the last of nine rows from 100.
    expect_rows(60, 108, [&](int x, int y, std::uint8_t old) -> std::uint8_t {
        if (y == 60 && x >= 20 && x < 50) return 1;
        if (y == 61 && x >= 20 && x < 50) return 2;
        if (x == 300 && y >= 100 && y < 109) return 4;
        if (x == 301 && y >= 100 && y < 109) return 5;
        return old;
    });
}

TEST_F(Planar, BevelBoxOfTheTitleBar) {
    // The corners show which edge wins: the top row keeps (639, 0) light, while the left edge
    // stops at row 30 and leaves (0, 31) to the dark bottom row. The order of the tests in the
    // lambda follows this.
    bevel_box(0, 0, 640, 32, 15, 0);
    expect_rows(0, 31, [&](int x, int y, std::uint8_t old) -> std::uint8_t {
        if (y == 0) return 15;
        if (x == 0 && y <= 30) return 15;
        if (y == 31) return 0;
        if (x == 639 && y >= 1 && y <= 31) return 0;
        return old;
    });
    EXPECT_EQ(pixel(639, 0), 15); // top-right corner light
    EXPECT_EQ(pixel(0, 31), 0);   // bottom-left corner dark
}

TEST_F(Planar, PanelBoxThreeByThree) {
    // The smallest box with an inside: one pixel of fill, 8 along the top and left, 15 along the
    // bottom and right. The bottom-left and top-right corners belong to the bottom and top rows.
    panel_box(101, 201, 3, 3, 7, 8, 15);
    EXPECT_EQ(row_pixels(101, 201, 3), "888");
    EXPECT_EQ(row_pixels(101, 202, 3), "87f");
    EXPECT_EQ(row_pixels(101, 203, 3), "fff");
    // Inside the box each pixel is compared with itself, since the strings above have settled
    // those nine; this call looks only for changes around them.
    expect_rows(201, 203, [&](int x, int y, std::uint8_t old) {
        return x >= 101 && x < 104 && y >= 201 && y < 204 ? pixel(x, y) : old;
    });
}

TEST_F(Planar, PanelBoxFillsItsInside) {
    panel_box(13, 300, 100, 40, 3, 15, 0);
    EXPECT_EQ(pixels_not(14, 301, 98, 38, 3), 0);
    EXPECT_EQ(pixels_not(13, 300, 100, 1, 15), 0);
    EXPECT_EQ(pixels_not(13, 339, 100, 1, 0), 0);
    // The left edge is checked for 39 rows, 300 to 338, because its last pixel belongs to the
    // bottom edge. The right edge starts at row 301 for the same reason at the top.
    EXPECT_EQ(pixels_not(13, 300, 1, 39, 15), 0);
    EXPECT_EQ(pixels_not(112, 301, 1, 39, 0), 0);
}

// Ink of a bitmap of b bytes a row at bit (c, r) of the box.
bool ink(const std::vector<std::uint8_t>& bitmap, int b, int c, int r) {
    // With 3 bytes a row, column 10 of row 2 is in byte 2 * 3 + 1 = 7, at bit 5.
    return (bitmap[static_cast<std::size_t>(r * b + c / 8)] >> (7 - c % 8)) & 1;
}

TEST_F(Planar, BlitGlyphAtEveryXModEightTransparentAndOpaque) {
    for (const std::int16_t width : {8, 16, 24}) {
        const int b = width / 8;
        const auto bitmap = hangul_test::random_bytes(static_cast<std::size_t>(b) * 16, width);
        // Eight neighbouring positions give every shift from 0 to 7. A 24-pixel glyph at x = 207
        // ends at 230 and so touches four bytes of each row.
        for (std::int16_t x = 200; x < 208; ++x) {
            for (const std::uint8_t opaque : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " x " << x << " opaque "
                                                << int{opaque});
                scramble();
                drawing.opaque_text = opaque;
                // The low four bits of 4Eh are the ink colour 14 and the high four the paper
                // colour 4, which shows only when opaque_text is set.
                blit_glyph(x, 70, width, 16, 0x4E, bitmap.data());
                drawing.opaque_text = 0;
                expect_rows(70, 85, [&](int px, int py, std::uint8_t old) -> std::uint8_t {
                    if (px < x || px >= x + width || py < 70 || py >= 86) return old;
                    if (ink(bitmap, b, px - x, py - 70)) return 0x0E;
                    return opaque ? 0x04 : old;
                });
            }
        }
    }
}

TEST_F(Planar, BlitGlyphAtXThreeSplitsEachByteOverTwo) {
    const std::uint8_t rows[16] = {0xFF, 0x81, 0x80, 0x01};
    // From x = 3, five pixels fall in the first screen byte and three in the second. The single
    // bits of rows 2 and 3 mark the ends of the span, pixels 3 and 10.
    blit_glyph(3, 0, 8, 4, 0x0F, rows);
    EXPECT_EQ(row_pixels(3, 0, 8), "ffffffff");
    EXPECT_EQ(row_pixels(3, 1, 8).front(), 'f');
    EXPECT_EQ(row_pixels(3, 1, 8).back(), 'f');
    EXPECT_EQ(pixel(3, 2), 15);
    EXPECT_EQ(pixel(10, 3), 15);
    EXPECT_EQ(pixel(2, 0), old_pixel(2, 0));
    EXPECT_EQ(pixel(11, 0), old_pixel(11, 0));
}

TEST_F(Planar, PutBytesByteAlignedTransparentAndOpaque) {
    const auto bitmap = hangul_test::random_bytes(3 * 5, 5);
    for (const std::uint8_t opaque : {0, 1}) {
        SCOPED_TRACE(int{opaque});
        scramble();
        drawing.opaque_text = opaque;
        // The first argument is a byte column, not a pixel: column 7 starts at x = 56, and three
        // bytes end before x = 80.
        put_bytes(7, 123, 3, 5, 0x91, bitmap.data());
        drawing.opaque_text = 0;
        expect_rows(123, 127, [&](int x, int y, std::uint8_t old) -> std::uint8_t {
            if (x < 56 || x >= 80 || y < 123 || y >= 128) return old;
            if (ink(bitmap, 3, x - 56, y - 123)) return 0x01;
            return opaque ? 0x09 : old;
        });
    }
}

TEST_F(Planar, PutBytesKeepsTheRasterOpOfTheLastDrawingCall) {
    // put_bytes leaves the function register as the other primitives set it.
    drawing.raster_op = 0x18;
    // Drawing colour 0 with XOR changes no pixel but loads the function register, so row 0 still
    // matches the noise when expect_rows compares it.
    put_pixel(0, 0, 0);
    const std::uint8_t ones[2] = {0xFF, 0xFF};
    put_bytes(2, 5, 1, 2, 0x06, ones);
    drawing.raster_op = 0;
    expect_rows(5, 6, [&](int x, int y, std::uint8_t old) {
        return x >= 16 && x < 24 && y >= 5 && y < 7 ? static_cast<std::uint8_t>(old ^ 6) : old;
    });
}

} // namespace
