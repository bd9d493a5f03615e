// The page view through the whole program: pages and status numbers pixel
// for pixel, the clamp, the colour keys, redraws cut short by waiting keys,
// the frame and the file name, and colours kept in PLOM.CFG.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/viewer/viewer_fixture.h"

namespace viewer_test {
namespace {

using PageViewTest = ViewerFixture;

// The screen shows the page from top on, complete, with its status numbers.
#define EXPECT_PAGE(screen, lines, top, attr)                                                  \
    do {                                                                                       \
        EXPECT_TRUE(page_of(screen) == expected_page(lines, top, attr)) << "page from " << top; \
        EXPECT_EQ(status_mismatches(screen, top, static_cast<int>((lines).size())), 0);       \
    } while (0)

struct PageCase {
    int lines;
    std::vector<Burst> keys;
    int top; // at the last wait
};

TEST_F(PageViewTest, PageKeysMoveTheTopLineWithinTheFile) {
    const std::vector<PageCase> cases = {
        {100, {}, 0},
        {100, {{PGDN}}, 27},
        {100, {{PGDN}, {PGDN}, {PGDN}}, 72}, // stops at line_count - 28
        {100, {{CTRL_PGDN}}, 72},
        {100, {{CTRL_PGDN}, {DOWN}}, 72},
        {100, {{CTRL_PGDN}, {PGUP}}, 45},
        {100, {{DOWN}, {DOWN}, {UP}}, 1},
        {100, {{PGDN}, {PGUP}, {PGUP}}, 0},
        {100, {{UP}}, 0},
        {100, {{GREY_DOWN}, {GREY_PGDN}, {GREY_UP}}, 27},
        {100, {{PGDN}, {GREY_CTRL_PGUP}}, 0},
        {100, {{KEY_X}, {0x2064}}, 0},
        {29, {{DOWN}, {DOWN}}, 1},
        {28, {{DOWN}, {PGDN}, {CTRL_PGDN}}, 0},
        {10, {{PGDN}, {CTRL_PGDN}, {DOWN}}, 0},
        {0, {{PGDN}, {CTRL_PGDN}, {DOWN}}, 0},
        {750, {{CTRL_PGDN}}, 722},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, " << c.keys.size() << " keys");
        const auto lines = numbered_lines(c.lines);
        const auto file = write_text("A.TXT", lines);
        EXPECT_EQ(run({file}, c.keys), 0);
        ASSERT_EQ(waits.size(), c.keys.size() + 1);
        EXPECT_EQ(viewer::viewer_state.top_line, c.top);
        EXPECT_PAGE(waits.back(), lines, c.top, 0x1F);
    }
}

TEST_F(PageViewTest, KeysThatLeaveTheTopAloneDrawNothing) {
    const auto file = write_text("A.TXT", numbered_lines(10));
    run({file}, {{UP}, {DOWN}, {PGUP}, {PGDN}, {CTRL_PGUP}, {CTRL_PGDN}, {KEY_X}, {ALT_S}});
    EXPECT_EQ(log_text(), "P28 R R R R R R R R R");
}

struct RedrawCase {
    const char* what;
    std::vector<Burst> keys;
    // Keyboard calls: Pn n checks in a row (28 a whole page, 1 a page cut
    // after row 0; two redraws without a read between run together), R a read.
    const char* log;
    int top;
};

TEST_F(PageViewTest, WaitingKeysCutRedrawsShortExceptOnTheFirstAndLastPage) {
    const std::vector<RedrawCase> cases = {
        {"keys waiting on a middle page", {{PGDN}, {DOWN, DOWN, DOWN}},
         "P28 R P28 R P1 R P1 R P28 R", 30},
        {"a key without effect redraws the cut page", {{PGDN}, {DOWN, KEY_X}},
         "P28 R P28 R P1 R P28 R", 28},
        {"Esc quits with a redraw pending", {{PGDN}, {DOWN, ESC}}, "P28 R P28 R P1 R", 28},
        {"the first page is never cut", {{PGDN}, {CTRL_PGUP, KEY_X}}, "P28 R P28 R P28 R R", 0},
        {"the last page is never cut", {{PGDN}, {CTRL_PGDN, KEY_X}}, "P28 R P28 R P28 R R", 72},
        {"Up onto the first page", {{DOWN}, {UP, KEY_X}}, "P28 R P28 R P28 R R", 0},
        {"a colour key draws in full, then interruptibly", {{PGDN}, {F5, KEY_X}},
         "P28 R P28 R P29 R P28 R", 27},
        {"a colour key on the first page", {{F6}}, "P28 R P56 R", 0},
    };
    const auto lines = numbered_lines(100);
    const auto file = write_text("A.TXT", lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run({file}, c.keys);
        EXPECT_EQ(log_text(), c.log);
        EXPECT_EQ(viewer::viewer_state.top_line, c.top);
        if (c.keys.back().back() != ESC)
            EXPECT_PAGE(waits.back(), lines, c.top, viewer::viewer_state.colour_attr);
    }
}

TEST_F(PageViewTest, ACutRedrawLeavesThePreviousPageBelowItsFirstRow) {
    auto lines = numbered_lines(100);
    lines[28] = "short"; // row 0 of the new page, 40 pixels wide
    const auto file = write_text("A.TXT", lines);
    // Check 57 is the one after row 0 of the redraw for Down from line 27.
    snapshot_checks = {28 + 28 + 1};
    run({file}, {{PGDN}, {DOWN, DOWN}});
    ASSERT_EQ(check_snapshots.size(), 1u);
    const Screen cut = page_of(check_snapshots[0]);

    Screen expected = expected_page(lines, 27, 0x1F);
    const Screen row0 = expected_page(lines, 28, 0x1F);
    std::copy(row0.begin(), row0.begin() + 16 * 640, expected.begin());
    // Row 0's fill also cleared the right part of row 1.
    for (int y = 16; y < 32; ++y)
        for (int x = 40; x < 640; ++x) expected[y * 640 + x] = 0x1;
    EXPECT_TRUE(cut == expected);
    EXPECT_EQ(status_mismatches(check_snapshots[0], 28, 100), 0);
    EXPECT_EQ(viewer::page_view.redraw_pending, 0); // the last redraw ran to its end
    EXPECT_PAGE(waits.back(), lines, 29, 0x1F);
}

struct ColourCase {
    std::uint8_t saved;
    std::vector<Burst> keys;
    std::uint8_t colour;
};

TEST_F(PageViewTest, F5AndF6StepTheBackgroundAndForegroundRound) {
    std::vector<Burst> sixteen_f5(16, Burst{F5});
    const std::vector<ColourCase> cases = {
        {0x1F, {{F6}}, 0x10},        {0x1F, {{F5}}, 0x2F},
        {0xF1, {{F5}}, 0x01},        {0x1E, {{F6}}, 0x1F},
        {0xFF, {{F5}, {F6}}, 0x00},  {0x1F, sixteen_f5, 0x1F},
        {0x77, {{F6}, {F6}}, 0x79},
    };
    const auto lines = numbered_lines(100);
    const auto file = write_text("A.TXT", lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "saved " << int(c.saved));
        std::string cfg(256, '\0');
        cfg[26] = static_cast<char>(c.saved);
        write_bytes(program_dir / "PLOM.CFG", cfg);
        run({file}, c.keys);
        EXPECT_EQ(viewer::viewer_state.colour_attr, c.colour);
        EXPECT_PAGE(waits.front(), lines, 0, c.saved);
        EXPECT_PAGE(waits.back(), lines, 0, c.colour);
        // The title bar, the file name and the status field keep their colours.
        EXPECT_EQ(differing(waits.front(), waits.back(), 0, 0, 640, 32), 0);
    }
}

TEST_F(PageViewTest, FrameLayout) {
    const auto file = write_text("A.TXT", numbered_lines(5));
    run({file});
    ASSERT_EQ(waits.size(), 1u);
    const Screen& s = waits[0];
    auto at = [&](int x, int y) { return s[y * 640 + x]; };
    // Raised title bar: white top and left, black bottom and right, grey inside.
    EXPECT_EQ(at(0, 0), 15);
    EXPECT_EQ(at(639, 0), 15);
    EXPECT_EQ(at(0, 30), 15);
    EXPECT_EQ(at(0, 31), 0);
    EXPECT_EQ(at(639, 1), 0);
    EXPECT_EQ(at(300, 15), 7);
    EXPECT_EQ(at(147, 2), 7);
    // Title box and its edges.
    EXPECT_EQ(at(3, 3), 7);
    EXPECT_EQ(at(140, 26), 0);
    EXPECT_EQ(at(139, 25), 8);
    // File-name field (sunken) and status field.
    EXPECT_EQ(at(450, 5), 8);
    EXPECT_EQ(at(556, 26), 15);
    EXPECT_EQ(at(500, 20), 0);
    EXPECT_EQ(at(564, 5), 8);
    EXPECT_EQ(at(633, 26), 15);
    EXPECT_EQ(at(564, 6), 8);
    // The page starts right under the bar.
    EXPECT_EQ(at(639, 32), 1);

    // The title in white over its black shadow two pixels down and right:
    // every black pixel in the box is a shadow pixel, every shadow pixel is
    // black or under the white title, and nothing else but the fill.
    std::set<std::pair<int, int>> white, black;
    for (int y = 4; y < 26; ++y)
        for (int x = 4; x < 140; ++x) {
            if (at(x, y) == 15) white.insert({x, y});
            else if (at(x, y) == 0) black.insert({x, y});
            else EXPECT_EQ(at(x, y), 8) << x << "," << y;
        }
    EXPECT_GT(white.size(), 200u);
    for (const auto& [x, y] : black) EXPECT_TRUE(white.count({x - 2, y - 2})) << x << "," << y;
    for (const auto& [x, y] : white)
        if (x + 2 < 140 && y + 2 < 26) {
            EXPECT_TRUE(white.count({x + 2, y + 2}) || black.count({x + 2, y + 2}));
        }
    // Seven syllables and two spaces: ink from x = 8 to at most 8 + 128.
    for (const auto& [x, y] : white) EXPECT_TRUE(x >= 8 && x < 136 && y >= 7 && y < 23);
}

TEST_F(PageViewTest, FileNameIsTheBaseNameInCapitals) {
    std::filesystem::create_directories(current_dir / "DIR");
    std::filesystem::create_directories(current_dir / "w");
    write_bytes(current_dir / "DIR" / "read.me", "x\n");
    write_bytes(current_dir / "w" / "a.txt", "x\n");
    machine.dos().mount("D:\\", {current_dir / "DIR"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\WORK\\DIR\\read.me", "READ.ME"},
        {"w/a.txt", "W/A.TXT"},      // no backslash: shown whole
        {"D:read.me", "D:READ.ME"},  // a drive only: shown whole
        {"dir\\..\\w\\a.txt", "A.TXT"},
    };
    for (const auto& [arg, shown] : cases) {
        SCOPED_TRACE(arg);
        run({arg});
        ASSERT_EQ(waits.size(), 1u);
        int wrong = 0;
        for (int y = 8; y < 24; ++y)
            for (int x = 455; x < 455 + 8 * static_cast<int>(shown.size()); ++x)
                wrong += waits[0][y * 640 + x] != text_pixel(shown, 455, 8, x, y, 15, 0);
        EXPECT_EQ(wrong, 0);
        // Nothing beyond the name but the black field.
        for (int x = 455 + 8 * static_cast<int>(shown.size()); x < 555; ++x)
            EXPECT_EQ(waits[0][15 * 640 + x], 0);
    }
}

TEST_F(PageViewTest, ColoursSavedWithAltSComeBackFromAnyDirectory) {
    const auto lines = numbered_lines(40);
    const auto file = write_text("A.TXT", lines);
    run({file}, {{F5}, {F6}, {ALT_S}});
    ASSERT_TRUE(std::filesystem::exists(program_dir / "PLOM.CFG"));
    EXPECT_FALSE(std::filesystem::exists(current_dir / "PLOM.CFG"));
    EXPECT_EQ(viewer::viewer_state.colour_attr, 0x20);

    machine.dos().mount("D:\\", {temp_dir});
    for (const char* cwd : {"C:\\WORK", "C:\\", "D:\\"}) {
        SCOPED_TRACE(cwd);
        machine.dos().set_current_directory(cwd);
        run({file}, {{F5}}); // changed, never saved
        EXPECT_PAGE(waits.front(), lines, 0, 0x20);
    }
    // Without Alt+S the colours of the last run were not kept.
    run({file});
    EXPECT_PAGE(waits.front(), lines, 0, 0x20);
}

} // namespace
} // namespace viewer_test
