// The viewer's command line and start-up: every path and its message, the
// banner, what is left allocated and which display mode it ends in.
#include <gtest/gtest.h>

#include "tests/viewer/viewer_fixture.h"

namespace viewer_test {
namespace {

using ViewerStartTest = ViewerFixture;

TEST_F(ViewerStartTest, BannerAndUsageInSixColouredPieces) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"A.TXT", "B.TXT"}, {"A", "B", "C"}}) {
        SCOPED_TRACE(args.size());
        console.clear();
        machine.dos().set_console_attribute(7);
        run(args);
        ASSERT_EQ(console.size(), 6u);
        EXPECT_EQ(console[0].text, "\r\nPLOM 1.0 ");
        EXPECT_EQ(console[1].text, "Tavilore   ");
        EXPECT_FALSE(console[2].text.empty());
        ASSERT_GE(console[3].text.size(), 2u);
        EXPECT_EQ(console[3].text.substr(console[3].text.size() - 2), "\r\n");
        EXPECT_EQ(console[4].text, "Usage : ");
        EXPECT_EQ(console[5].text, "PLOM.EXE [Text filename]\r\n");
        const std::uint8_t attributes[] = {14, 9, 7, 11, 15, 7};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(console[i].attribute, attributes[i]) << i;
        EXPECT_EQ(machine.dos().console_attribute(), 7);
        // The display is never touched.
        EXPECT_EQ(bios_video.mode_set_count(), 0);
        EXPECT_EQ(machine.dos().heap_blocks(), 0u);
    }
}

// What each start-up failure prints and leaves behind.
struct StartCase {
    const char* what;
    std::function<void()> arrange;
    const char* message;
    int mode_sets;
    const char* file = "C:\\WORK\\A.TXT"; // 0: display untouched; 2: mode 12h then text mode again
};

TEST_F(ViewerStartTest, EveryFailurePrintsOneMessageAndRestoresTextMode) {
    const std::size_t library_bytes = hangul::GLYPH_CELL_BYTES + hangul::ENG_FONT_BYTES +
                                      hangul::HAN_INITIAL_FONT_BYTES +
                                      hangul::HAN_MEDIAL_FONT_BYTES +
                                      hangul::HAN_FINAL_FONT_BYTES + hangul::SYMBOL_FONT_BYTES;
    const std::vector<StartCase> cases = {
        {"no VGA", [this] { bios_video.active_display_code = machine::DCC_EGA_COLOUR; },
         "Not Found VGA Card", 0},
        {"memory one paragraph short",
         [this] { set_available_bytes(60 * 1024 - 16); }, "Not Enough memory", 1},
        {"no ENG.FNT", [this] { std::filesystem::remove(program_dir / "ENG.FNT"); },
         "Can't load English font", 1},
        {"ENG.FNT only in the current directory",
         [this] {
             std::filesystem::rename(program_dir / "ENG.FNT", current_dir / "ENG.FNT");
         },
         "Can't load English font", 1},
        {"no HAN.FNT", [this] { std::filesystem::remove(program_dir / "HAN.FNT"); },
         "Can't load Hangul font", 1},
        {"no room for the line store",
         [this, library_bytes] { machine.dos().heap_limit_bytes = library_bytes + 62249; },
         "Not Enough memory", 2},
        {"no room for the settings record",
         [this, library_bytes] { machine.dos().heap_limit_bytes = library_bytes + 62250 + 255; },
         "Not Enough memory", 2},
        {"no text file", [] {}, "TEXT File not found.", 2, "C:\\WORK\\NONE.TXT"},
    };
    write_text("A.TXT", {"a"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const int mode_sets_before = bios_video.mode_set_count();
        const std::string before = console_text();
        EXPECT_NE(run({c.file}), 0);
        // The message alone, without a line end.
        EXPECT_EQ(console_text().substr(before.size()), c.message);
        EXPECT_EQ(bios_video.mode_set_count() - mode_sets_before, c.mode_sets);
        EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
        EXPECT_EQ(machine.dos().heap_blocks(), 0u);
        EXPECT_EQ(machine.dos().open_file_count(), 0u);
        EXPECT_TRUE(waits.empty());

        // Back to a sound machine for the next case.
        bios_video.active_display_code = machine::DCC_VGA_COLOUR;
        set_available_bytes(640 * 1024);
        machine.dos().heap_limit_bytes.reset();
        write_file(program_dir / "ENG.FNT", eng_fnt);
        write_file(program_dir / "HAN.FNT", han_fnt);
        std::filesystem::remove(current_dir / "ENG.FNT");
    }
}

TEST_F(ViewerStartTest, MemoryExactlyAsRequiredIsEnough) {
    set_available_bytes(60 * 1024);
    const auto file = write_text("A.TXT", {"a"});
    EXPECT_EQ(run({file}), 0);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(console_text(), "");
}

TEST_F(ViewerStartTest, RunsWithoutTheSymbolAndHanjaFonts) {
    std::filesystem::remove(current_dir / "SPECIAL.FNT");
    std::filesystem::remove(current_dir / "HANJA.FNT");
    const auto lines = numbered_lines(40);
    const auto file = write_text("A.TXT", lines);
    EXPECT_EQ(run({file}), 0);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(page_of(waits[0]), expected_page(lines, 0, 0x1F));
}

TEST_F(ViewerStartTest, EscEndsInTextModeWithEverythingFreed) {
    const auto file = write_text("A.TXT", numbered_lines(100));
    EXPECT_EQ(run({file}, {{DOWN}, {ESC}, {DOWN}}), 0);
    EXPECT_EQ(waits.size(), 2u); // the last burst is never asked for
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
    EXPECT_EQ(bios_video.mode_set_count(), 2);
    EXPECT_EQ(machine.dos().heap_blocks(), 0u);
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
    EXPECT_EQ(console_text(), "");
}

// Nothing of one run reaches the next: a text paged and recoloured, another
// text with other keys, then the first again, each from a fresh image.
TEST_F(ViewerStartTest, SecondRunInOneProcessDrawsTheSamePixels) {
    const auto a = write_text("A.TXT", numbered_lines(100));
    const auto b = write_text("B.TXT", numbered_lines(7));
    const std::vector<Burst> a_keys{{PGDN}, {F5}, {DOWN, DOWN}, {F6}, {CTRL_PGDN}, {ESC}};
    ASSERT_EQ(run({a}, a_keys), 0);
    const auto first = waits;
    ASSERT_EQ(first.size(), a_keys.size());
    ASSERT_EQ(run({b}, {{F6}, {F6}, {F5}, {UP}, {ESC}}), 0);
    ASSERT_EQ(run({a}, a_keys), 0);
    ASSERT_EQ(waits.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(waits[i], first[i]) << "wait " << i;
}

} // namespace
} // namespace viewer_test
