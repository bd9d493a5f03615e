/*
 * Tests the text attributes from their metrics to the pixels on screen. The setters for scale, top
 * skip and flags derive the size and start offsets of the glyph cell, and the attribute passes
 * then change the cell's bytes within that window. Small cases give the expected bytes directly,
 * while larger combinations are compared with a second implementation that works on a plain grid
 * of pixels. In that comparison a glyph is drawn by the real code, read back from the screen and
 * matched as text. The order of the passes is part of what is tested, since most of them do not
 * commute.
 */
#include <cstring>
#include <string>
#include <vector>

#include "glyph_checks.h"
#include "hangul/attributes.h"
#include "hangul/compose.h"
#include "hangul/text.h"

namespace {

using namespace hangul;
using hangul_test::Bitmap;
using hangul_test::Component;
using hangul_test::GlyphFixture;

class Attributes : public GlyphFixture {
protected:
    void SetUp() override { setup_display_or_fail(); }

    // The whole cell is cleared first, so bytes left by an earlier case cannot affect a pass. The
    // given bytes must fit in GLYPH_CELL_BYTES, as nothing checks their number here.
    void set_cell(std::vector<std::uint8_t> bytes) {
        std::memset(display.glyph_cell, 0, GLYPH_CELL_BYTES);
        if (!bytes.empty()) std::memcpy(display.glyph_cell, bytes.data(), bytes.size());
    }
    std::vector<std::uint8_t> cell(std::size_t n) const {
        return {display.glyph_cell, display.glyph_cell + n};
    }
};

// --- metrics -------------------------------------------------------------------

struct MetricsCase {
    std::uint16_t flags;
    std::int16_t x, y;
    std::uint8_t skip;
    int width, height, row_bytes, half_start, full_start;
};

constexpr std::uint16_t STRETCH_XY = ATTR_STRETCH_X | ATTR_STRETCH_Y;

// Width is 8 times the x factor and height 16 times the y factor, less the skipped rows. The
// half-cell start is skip times row bytes, and the full-cell start is twice that because a full
// row has twice the bytes. Five by five with skip 12 gives height 80 - 12 = 68 and starts 60 and
// 120. Skip 13 would need a full start of 130, above the signed limit of 127, so the skip is
// dropped.
const MetricsCase METRICS[] = {
    // flags           x  y  skip  width height rows half full
    {0, 1, 1, 0, 8, 16, 1, 0, 0},
    {0, 5, 5, 0, 8, 16, 1, 0, 0}, // factors count only with their bits
    {ATTR_STRETCH_X, 3, 1, 0, 24, 16, 3, 0, 0},
    {ATTR_STRETCH_Y, 1, 4, 0, 8, 64, 1, 0, 0},
    {STRETCH_XY, 5, 5, 0, 40, 80, 5, 0, 0},
    {ATTR_BOLD | ATTR_INVERSE, 3, 3, 0, 8, 16, 1, 0, 0},
    {0, 1, 1, 2, 8, 14, 1, 2, 4},
    {0, 1, 1, 15, 8, 1, 1, 15, 30},
    {0, 1, 1, 16, 8, 16, 1, 0, 0}, // not less than the height: no skip
    {ATTR_STRETCH_Y, 1, 2, 20, 8, 12, 1, 20, 40},
    {ATTR_STRETCH_X, 2, 1, 3, 16, 13, 2, 6, 12},
    {STRETCH_XY, 5, 5, 12, 40, 68, 5, 60, 120},
    // Skips whose start offsets would not fit the signed 8-bit fields, or
    // that read as negative, would put the window outside the cell: none.
    {STRETCH_XY, 5, 5, 13, 40, 80, 5, 0, 0},
    {ATTR_STRETCH_Y, 1, 5, 64, 8, 80, 1, 0, 0},
    {ATTR_STRETCH_Y, 1, 5, 200, 8, 80, 1, 0, 0},
};

TEST_F(Attributes, MetricsFollowTheFlagsScaleAndTopSkip) {
    for (const MetricsCase& c : METRICS) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " scale " << c.x << "x" << c.y
                                        << " skip " << int{c.skip});
        set_scale(c.x, c.y);
        set_top_skip(c.skip);
        // Flags come last because setting the scale does not recompute the metrics. Each row sets
        // all three inputs, so nothing carries over from the row before.
        set_attributes(c.flags);
        EXPECT_EQ(attributes.cell_width, c.width);
        EXPECT_EQ(attributes.cell_height, c.height);
        EXPECT_EQ(attributes.cell_row_bytes, c.row_bytes);
        EXPECT_EQ(attributes.half_cell_start, c.half_start);
        EXPECT_EQ(attributes.full_cell_start, c.full_start);
    }
}

TEST_F(Attributes, ScaleTakesTheLowByteAndKeepsToOneToFive) {
    struct Case {
        std::int16_t x, y;
        int stored_x, stored_y;
    };
    // The low byte is read as signed before the clamp: 0x1FF becomes 0xFF, which is -1 and gives
    // 1, where an unsigned 255 would give 5. 0x102 is cut to 2.
    const Case cases[] = {{7, 9, 5, 5}, {2, 3, 2, 3}, {5, 1, 5, 1},
                          {0, -1, 1, 1}, {0x102, 0x1FF, 2, 1}};
    for (const Case& c : cases) {
        set_scale(c.x, c.y);
        EXPECT_EQ(attributes.x_scale, c.stored_x) << c.x;
        EXPECT_EQ(attributes.y_scale, c.stored_y) << c.y;
    }
}

TEST_F(Attributes, ScaleAloneLeavesTheMetricsTopSkipRecomputesThem) {
    set_scale(2, 2);
    set_attributes(STRETCH_XY);
    // The metrics still describe the 2 x 2 scale after this call. Setting the top skip then picks
    // up the new factors with the flags already in force: width 4 * 8 = 32 and height 3 * 16 - 1 =
    // 47.
    set_scale(4, 3);
    EXPECT_EQ(attributes.cell_width, 16);
    EXPECT_EQ(attributes.cell_height, 32);
    EXPECT_EQ(attributes.cell_row_bytes, 2);
    set_top_skip(1);
    EXPECT_EQ(attributes.attr_flags, STRETCH_XY);
    EXPECT_EQ(attributes.cell_width, 32);
    EXPECT_EQ(attributes.cell_height, 47);
    EXPECT_EQ(attributes.cell_row_bytes, 4);
    EXPECT_EQ(attributes.half_cell_start, 4);
    EXPECT_EQ(attributes.full_cell_start, 8);
}

// --- passes on the cell bytes ------------------------------------------------------

struct PassCase {
    const char* name;
    std::uint16_t flags;
    bool full_width;
    std::vector<std::uint8_t> before, after; // the first bytes of the cell; the rest 0
};

// The count to set must not exceed n, because n - set is unsigned and would wrap.
std::vector<std::uint8_t> last_bytes_set(std::size_t n, std::size_t set) {
    std::vector<std::uint8_t> v(n, 0);
    for (std::size_t i = n - set; i < n; ++i) v[i] = 0xFF;
    return v;
}
std::vector<std::uint8_t> alternating(std::size_t n, std::uint8_t even, std::uint8_t odd) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (i % 2) ? odd : even;
    return v;
}

// Bytes hold eight pixels with the leftmost in the top bit, one byte per row in a half cell and
// two in a full one. Bold of 0x48 ORs in the row moved right by one, 0x48 | 0x24 = 0x6C. Outline
// and shadow combine a pixel with its neighbours by exclusive or, which is why a lone pixel stays
// set and a solid block loses its inside.
const PassCase PASSES[] = {
    {"NoFlagsNoPass", 0, true, {0x81, 0x42}, {0x81, 0x42}},
    {"BoldSpreadsAcrossTheByteBoundary", ATTR_BOLD, true, {0x01, 0x00}, {0x01, 0x80}},
    {"BoldStopsAtTheHalfCellEdge", ATTR_BOLD, false, {0x01}, {0x01}},
    {"BoldOfTwoPixels", ATTR_BOLD, false, {0x48}, {0x6C}},
    // Pixel (8, 1) of a full-width cell: a plus sign of five pixels.
    {"OutlineOfAPixelIsAPlus",
     ATTR_OUTLINE,
     true,
     {0, 0, 0x00, 0x80},
     {0x00, 0x80, 0x01, 0xC0, 0x00, 0x80}},
    // A 2 x 2 block at pixels 3-4 of rows 1-2 of a half-width cell.
    {"OutlineOfABlockIsItsRing", ATTR_OUTLINE, false, {0, 0x18, 0x18}, {0x18, 0x24, 0x24, 0x18}},
    {"ShadowOfAPixel", ATTR_SHADOW, false, {0, 0x10}, {0, 0x18, 0x10}},
    {"UnderlineHalf", ATTR_UNDERLINE, false, {}, last_bytes_set(16, 1)},
    {"UnderlineFull", ATTR_UNDERLINE, true, {}, last_bytes_set(32, 2)},
    {"HalftoneOfASolidCell", ATTR_HALFTONE, false, std::vector<std::uint8_t>(16, 0xFF),
     alternating(16, 0xAA, 0x55)},
    {"ShadeOfAnEmptyCell", ATTR_SHADED, false, {}, alternating(16, 0xAA, 0x55)},
    {"InverseOfAnEmptyFullCell", ATTR_INVERSE, true, {}, std::vector<std::uint8_t>(32, 0xFF)},
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class Pass : public Attributes, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Pass, ChangesTheCellAsDescribed) {
    const PassCase& c = GetParam();
    const std::size_t n = c.full_width ? 32 : 16;
    set_attributes(c.flags);
    set_cell(c.before);
    if (c.full_width)
        apply_attributes_full();
    else
        apply_attributes_half();
    std::vector<std::uint8_t> expected = c.after;
    expected.resize(n, 0);
    EXPECT_EQ(cell(n), expected);
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cells, Pass, ::testing::ValuesIn(PASSES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Attributes, TopSkipMovesUnderlineAndCheckerboardWithTheWindow) {
    set_top_skip(2);
    set_attributes(ATTR_SHADED | ATTR_UNDERLINE);
    set_cell({});
    apply_attributes_half();
    std::vector<std::uint8_t> expected(16, 0);
    // Rows 0 and 1 lie above the window and stay 0. The underline replaces the pattern in row 15,
    // the window's last row.
    for (int r = 2; r < 16; ++r) expected[r] = (r % 2) ? 0x55 : 0xAA;
    expected[15] = 0xFF;
    EXPECT_EQ(cell(16), expected);
}

TEST_F(Attributes, FullStretchFillsTheWholeCell) {
    set_scale(5, 5);
    set_attributes(STRETCH_XY);
    // A full glyph has 16 rows of 2 bytes. Stretched five times both ways it becomes 80 rows of 10
    // bytes, or 800, the largest result the cell must hold. The remainder is zeroed first so that
    // a byte the stretch misses shows up.
    std::memset(display.glyph_cell, 0xFF, 32);
    std::memset(display.glyph_cell + 32, 0, GLYPH_CELL_BYTES - 32);
    apply_attributes_full();
    for (std::size_t i = 0; i < GLYPH_CELL_BYTES; ++i)
        ASSERT_EQ(display.glyph_cell[i], 0xFF) << i;
}

TEST_F(Attributes, StretchesRepeatPixelsAndRows) {
    set_scale(3, 2);
    set_attributes(STRETCH_XY);
    std::vector<std::uint8_t> glyph(16, 0);
    glyph[0] = 0x81; // pixels 0 and 7 of row 0
    glyph[1] = 0x40; // pixel 1 of row 1
    set_cell(glyph);
    apply_attributes_half();
    // Rows of 3 bytes, each source row twice.
    const std::vector<std::uint8_t> expected_rows = {
        0xE0, 0x00, 0x07, 0xE0, 0x00, 0x07, // row 0: pixels 0-2 and 21-23
        0x1C, 0x00, 0x00, 0x1C, 0x00, 0x00, // row 1: pixels 3-5
    };
    EXPECT_EQ(cell(expected_rows.size()), expected_rows);
    // The stretched half cell is 32 rows of 3 bytes, 96 in all, and the 14 empty source rows must
    // stay empty.
    for (std::size_t i = 12; i < 96; ++i)
        ASSERT_EQ(display.glyph_cell[i], 0) << i;
}

// --- every pass by its pixels ----------------------------------------------------

// The passes in pixel terms, on a grid [row][column]; pixels outside count as 0.
using Grid = std::vector<std::vector<bool>>;

Grid grid_of(const Bitmap& b) {
    Grid g(b.height, std::vector<bool>(b.width));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) g[y][x] = b.ink(x, y);
    return g;
}

// The row is tested before g[0] is touched, so an empty grid is never indexed. Treating pixels
// outside as blank stops bold and outline from wrapping around an edge.
bool at(const Grid& g, int x, int y) {
    return y >= 0 && y < static_cast<int>(g.size()) && x >= 0 &&
           x < static_cast<int>(g[0].size()) && g[y][x];
}

template <typename F> Grid each_pixel(const Grid& g, F f) {
    // Results go to a copy while the function reads the old grid. Writing in place would let a
    // changed pixel influence the neighbours visited after it, and bold would smear along the
    // whole row.
    Grid out = g;
    for (int y = 0; y < static_cast<int>(g.size()); ++y)
        for (int x = 0; x < static_cast<int>(g[0].size()); ++x) out[y][x] = f(x, y);
    return out;
}

// The sequence of steps is the contract being tested. Neighbour passes run before the stretches,
// so a bold edge is widened along with the glyph, and the skip removes stretched rows, not source
// rows. The skip is used as given, so a case must choose one that is below the stretched height
// and accepted by the metrics.
Grid reference_passes(Grid g, std::uint16_t flags, int xs, int ys, int skip) {
    if (flags & ATTR_BOLD)
        g = each_pixel(g, [&](int x, int y) { return at(g, x, y) || at(g, x - 1, y); });
    if (flags & ATTR_OUTLINE)
        g = each_pixel(g, [&](int x, int y) {
            bool n = at(g, x - 1, y) || at(g, x + 1, y) || at(g, x, y - 1) || at(g, x, y + 1);
            return at(g, x, y) != n;
        });
    if (flags & ATTR_SHADOW)
        g = each_pixel(g, [&](int x, int y) {
            return at(g, x, y) != (at(g, x - 1, y) || at(g, x, y - 1));
        });
    if (flags & ATTR_STRETCH_X) {
        // Each target column x reads source column x / xs, so with a factor of 3 columns 0 to 2
        // repeat pixel 0.
        Grid s(g.size(), std::vector<bool>(g[0].size() * xs));
        for (std::size_t y = 0; y < g.size(); ++y)
            for (std::size_t x = 0; x < s[0].size(); ++x) s[y][x] = g[y][x / xs];
        g = s;
    }
    if (flags & ATTR_STRETCH_Y) {
        Grid s;
        for (const auto& row : g)
            for (int k = 0; k < ys; ++k) s.push_back(row);
        g = s;
    }
    // Erasing the rows before the checkerboard passes makes row 0 the top of the window, which
    // fixes the phase of the pattern.
    g.erase(g.begin(), g.begin() + skip);
    // The checkerboard: column plus row (from the window's top) even.
    if (flags & ATTR_HALFTONE)
        g = each_pixel(g, [&](int x, int y) { return at(g, x, y) && (x + y) % 2 == 0; });
    if (flags & ATTR_SHADED)
        g = each_pixel(g, [&](int x, int y) { return at(g, x, y) || (x + y) % 2 == 0; });
    // Coming after the halftone, the underline stays a solid line, and the inversion that follows
    // turns it into a blank one.
    if (flags & ATTR_UNDERLINE) g.back().assign(g.back().size(), true);
    if (flags & ATTR_INVERSE) g = each_pixel(g, [&](int x, int y) { return !at(g, x, y); });
    return g;
}

std::string picture_of(const Grid& g) {
    std::string s;
    for (const auto& row : g) {
        // One character stands for one pixel: f is colour 0x0F, in which the glyphs are drawn, and
        // 0 is background.
        for (bool ink : row) s += ink ? 'f' : '0';
        s += "\n";
    }
    return s;
}

struct DrawnCase {
    const char* name;
    std::uint16_t flags;
    std::int16_t x, y;
    std::uint8_t skip;
};

// Halftone clears the odd squares and shading fills the even ones, so the two together leave a
// bare checkerboard whatever the glyph. With the odd skip of 3, a pattern counted from the cell's
// top instead of the window's would come out reversed.
const DrawnCase DRAWN[] = {
    {"Bold", ATTR_BOLD, 1, 1, 0},
    {"Outline", ATTR_OUTLINE, 1, 1, 0},
    {"Shadow", ATTR_SHADOW, 1, 1, 0},
    {"StretchY", ATTR_STRETCH_Y, 1, 3, 0},
    {"StretchX", ATTR_STRETCH_X, 3, 1, 0},
    {"Halftone", ATTR_HALFTONE, 1, 1, 0},
    {"Shaded", ATTR_SHADED, 1, 1, 0},
    {"Underline", ATTR_UNDERLINE, 1, 1, 0},
    {"Inverse", ATTR_INVERSE, 1, 1, 0},
    {"BoldBeforeStretch", ATTR_BOLD | ATTR_STRETCH_X, 2, 1, 0},
    {"CheckerboardsFromTheWindowTop", ATTR_HALFTONE | ATTR_SHADED, 1, 1, 3},
    {"OutlineStretchedAndSkipped",
     ATTR_OUTLINE | ATTR_STRETCH_Y | ATTR_HALFTONE | ATTR_UNDERLINE, 1, 2, 3},
    {"ShadowStretchedBothWaysInverted", ATTR_SHADOW | STRETCH_XY | ATTR_INVERSE, 2, 4, 5},
    {"EveryPassAtFiveByFive", 0x1FF, 5, 5, 0},
};

void PrintTo(const DrawnCase& c, std::ostream* os) { *os << c.name; }

class DrawnAttributes : public Attributes, public ::testing::WithParamInterface<DrawnCase> {};

TEST_P(DrawnAttributes, GlyphsOnScreenMatchThePassesInPixelTerms) {
    const DrawnCase& c = GetParam();
    set_scale(c.x, c.y);
    set_top_skip(c.skip);
    set_attributes(c.flags);

    // A one-byte glyph and a syllable, both off the byte grid of the planes.
    draw_half_glyph(13, 8, 0x0F, 0x5C);
    const Grid half = reference_passes(grid_of(eng_glyph(0x5C)), c.flags, c.x, c.y, c.skip);
    EXPECT_EQ(screen_box(13, 8, attributes.cell_width, attributes.cell_height), picture_of(half));

    draw_full_hangul(205, 8, 0x0F, 0x8862);
    const Bitmap gak = syllable(Component{5, 1}, Component{2, 1}, Component{0, 1});
    const Grid full = reference_passes(grid_of(gak), c.flags, c.x, c.y, c.skip);
    // A syllable is two cells wide, while cell_width describes a half cell.
    EXPECT_EQ(screen_box(205, 8, 2 * attributes.cell_width, attributes.cell_height),
              picture_of(full));
}

INSTANTIATE_TEST_SUITE_P(Passes, DrawnAttributes, ::testing::ValuesIn(DRAWN),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the single shifts ---------------------------------------------------------------

TEST(RowShifts, MovePixelsAcrossBytesAndDropWhatLeavesTheBitmap) {
    const std::uint8_t src[6] = {0x81, 0x01, 0x80, 0x00, 0x00, 0x01}; // 3 rows of 2 bytes
    // The buffer starts uninitialised and is not cleared between calls, so each shift has to write
    // all six bytes, including the blank row or column it brings in.
    std::uint8_t dst[6];
    // Row 0 is 0x8101 as one 16-bit row. Moved left it becomes 0x0202: the leftmost pixel is
    // dropped and the top bit of the second byte would carry into the first. Moved right it
    // becomes 0x4080, where the lowest bit of the first byte crosses into the second.
    rows_shift_left(dst, src, 2, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 6),
              (std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x00, 0x00, 0x02}));
    rows_shift_right(dst, src, 2, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 6),
              (std::vector<std::uint8_t>{0x40, 0x80, 0x40, 0x00, 0x00, 0x00}));
    rows_shift_up(dst, src, 2, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 6),
              (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x01, 0x00, 0x00}));
    rows_shift_down(dst, src, 2, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 6),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x81, 0x01, 0x80, 0x00}));
}

} // namespace
