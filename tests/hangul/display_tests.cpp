#include <cstring>
#include <optional>

#include "hangul_fixture.h"
#include "host/common/screenshot.h"

namespace {

using namespace hangul;
using hangul_test::HangulFixture;

class DisplaySetup : public HangulFixture {
protected:
    std::vector<std::uint8_t> buffer(const std::uint8_t* p, std::size_t n) const {
        return {p, p + n};
    }
    std::vector<std::uint8_t> han_part(std::size_t from, std::size_t n) const {
        return {han_fnt.begin() + static_cast<std::ptrdiff_t>(from),
                han_fnt.begin() + static_cast<std::ptrdiff_t>(from + n)};
    }
    std::size_t heap_blocks() { return machine.dos().heap_blocks(); }
};

void dummy_hook(std::int16_t, std::int16_t, std::uint8_t, std::uint16_t) {}

TEST_F(DisplaySetup, ReadyLeavesFontsLoadedHooksClearAndPlanesCleared) {
    // Given junk in the planes and hooks left over.
    for (int p = 0; p < 4; ++p) vga.fill_plane(p, 0x5A);
    display.symbol_hook = dummy_hook;
    display.hanja_hook = dummy_hook;

    ASSERT_EQ(setup_display(), SETUP_OK);

    EXPECT_EQ(vga.mode(), machine::VGA_MODE_640X480X16);
    EXPECT_EQ(pixels_not(0, 0, 640, 480, 0), 0);
    EXPECT_EQ(display.symbol_hook, nullptr);
    EXPECT_EQ(display.hanja_hook, nullptr);
    EXPECT_EQ(heap_blocks(), 5u);
    EXPECT_EQ(buffer(display.eng_font, ENG_FONT_BYTES), eng_fnt);
    EXPECT_EQ(buffer(display.han_initial_font, HAN_INITIAL_FONT_BYTES), han_part(0, 5120));
    EXPECT_EQ(buffer(display.han_medial_font, HAN_MEDIAL_FONT_BYTES), han_part(5120, 2816));
    EXPECT_EQ(buffer(display.han_final_font, HAN_FINAL_FONT_BYTES), han_part(7936, 3584));
    EXPECT_STREQ(display.font_dir_path, "C:\\PLOM\\HAN.FNT");
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
}

struct DisplayCase {
    std::optional<std::uint8_t> active_display; // none: BIOS without function 1Ah
    int result;
};

class VgaCheck : public DisplaySetup, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(VgaCheck, OnlyAnActiveVgaOrAnUnansweredQueryPasses) {
    bios_video.active_display_code = GetParam().active_display;
    const int result = setup_display();
    EXPECT_EQ(result, GetParam().result);
    if (result == SETUP_NO_VGA) {
        EXPECT_EQ(bios_video.mode_set_count(), 0);
        EXPECT_EQ(heap_blocks(), 0u);
    } else {
        EXPECT_EQ(vga.mode(), machine::VGA_MODE_640X480X16);
    }
}

INSTANTIATE_TEST_SUITE_P(DisplayCodes, VgaCheck,
                         ::testing::Values(DisplayCase{std::nullopt, SETUP_OK},
                                           DisplayCase{0x08, SETUP_OK},  // VGA colour
                                           DisplayCase{0x07, SETUP_OK},  // VGA mono
                                           DisplayCase{0x04, SETUP_NO_VGA},  // EGA colour
                                           DisplayCase{0x05, SETUP_NO_VGA},  // EGA mono
                                           DisplayCase{0x02, SETUP_NO_VGA},  // CGA
                                           DisplayCase{0x01, SETUP_NO_VGA},  // MDA
                                           DisplayCase{0x00, SETUP_NO_VGA})); // none

TEST_F(DisplaySetup, MemoryExactlyAsRequiredPassesOneParagraphLessFails) {
    set_available_bytes(60 * 1024);
    EXPECT_EQ(setup_display(60), SETUP_OK);
    display_shutdown();
    hangul_image = HangulImage{};

    set_available_bytes(60 * 1024 - 16);
    EXPECT_EQ(setup_display(60), SETUP_NO_MEMORY);
    EXPECT_EQ(heap_blocks(), 0u);
    EXPECT_EQ(bios_video.mode_set_count(), 2); // the first run's on and off only
}

TEST_F(DisplaySetup, MemoryCheckCountsTheProgramBlockAndItsHeader) {
    // 16 x (F + S + 1) with S = 100h, F = 2FFh: 0x400 paragraphs = 16 KB.
    machine.dos().program_block_paragraphs = 0x100;
    machine.dos().largest_free_paragraphs = 0x2FF;
    EXPECT_EQ(setup_display(16), SETUP_OK);
    display_shutdown();
    hangul_image = HangulImage{};
    machine.dos().largest_free_paragraphs = 0x2FE;
    EXPECT_EQ(setup_display(16), SETUP_NO_MEMORY);
}

TEST_F(DisplaySetup, HeapTooSmallForTheBuffersIsAMemoryShortage) {
    // Room for the glyph cell and the English font only.
    machine.dos().heap_limit_bytes = GLYPH_CELL_BYTES + ENG_FONT_BYTES;
    EXPECT_EQ(setup_display(), SETUP_NO_MEMORY);
    EXPECT_EQ(bios_video.mode_set_count(), 0);
    display_shutdown();
    EXPECT_EQ(heap_blocks(), 0u);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
}

TEST_F(DisplaySetup, EnglishFontIsLookedForInTheProgramDirectoryNotTheCurrentOne) {
    std::filesystem::rename(program_dir / "ENG.FNT", current_dir / "ENG.FNT");
    EXPECT_EQ(setup_display(), SETUP_NO_ENG_FONT);
    EXPECT_EQ(heap_blocks(), 5u);
    EXPECT_EQ(bios_video.mode_set_count(), 0);
    display_shutdown();
    EXPECT_EQ(heap_blocks(), 0u);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
}

TEST_F(DisplaySetup, MissingHangulFontFailsAfterTheEnglishFontLoaded) {
    std::filesystem::rename(program_dir / "HAN.FNT", current_dir / "HAN.FNT");
    EXPECT_EQ(setup_display(), SETUP_NO_HAN_FONT);
    EXPECT_EQ(buffer(display.eng_font, ENG_FONT_BYTES), eng_fnt);
    EXPECT_EQ(bios_video.mode_set_count(), 0);
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
    display_shutdown();
    EXPECT_EQ(heap_blocks(), 0u);
}

TEST_F(DisplaySetup, FontsFollowTheProgramWhereverItIs) {
    const auto bin = program_dir / "BIN";
    std::filesystem::create_directories(bin);
    const auto other_eng = hangul_test::random_bytes(ENG_FONT_BYTES, 77);
    write_file(bin / "ENG.FNT", other_eng);
    write_file(bin / "HAN.FNT", han_fnt);
    machine.dos().program_path = "C:\\PLOM\\BIN\\PLOM.EXE";
    ASSERT_EQ(setup_display(), SETUP_OK);
    EXPECT_EQ(buffer(display.eng_font, ENG_FONT_BYTES), other_eng);
}

TEST_F(DisplaySetup, ProgramPathWithoutDirectoryReadsFontsByBareName) {
    // Taken relative to the current directory.
    machine.dos().program_path = "PLOM.EXE";
    std::filesystem::rename(program_dir / "ENG.FNT", current_dir / "ENG.FNT");
    std::filesystem::rename(program_dir / "HAN.FNT", current_dir / "HAN.FNT");
    EXPECT_EQ(setup_display(), SETUP_OK);
    EXPECT_STREQ(display.font_dir_path, "HAN.FNT");
}

TEST_F(DisplaySetup, FontPathMustFitIn127Characters) {
    // A directory of d characters (backslash included) and the 7 of "ENG.FNT".
    auto directory_of_length = [&](std::size_t d, std::filesystem::path& host) {
        std::string dos = "C:\\PLOM\\";
        host = program_dir;
        while (dos.size() + 9 <= d) {
            dos += "ABCDEFGH\\";
            host /= "ABCDEFGH";
        }
        const std::string last(d - dos.size() - 1, 'Z');
        dos += last + "\\";
        host /= last;
        std::filesystem::create_directories(host);
        write_file(host / "ENG.FNT", eng_fnt);
        write_file(host / "HAN.FNT", han_fnt);
        return dos;
    };
    std::filesystem::path host;
    const std::string fits = directory_of_length(120, host);
    ASSERT_EQ(fits.size(), 120u);
    machine.dos().program_path = fits + "PLOM.EXE";
    EXPECT_EQ(setup_display(), SETUP_OK);
    EXPECT_EQ(std::strlen(display.font_dir_path), 127u);
    display_shutdown();
    hangul_image = HangulImage{};

    const std::string too_long = directory_of_length(121, host);
    machine.dos().program_path = too_long + "PLOM.EXE";
    EXPECT_EQ(setup_display(), SETUP_NO_ENG_FONT);
    display_shutdown();
    hangul_image = HangulImage{};

    // A path far beyond the buffer.
    machine.dos().program_path = "C:\\" + std::string(300, 'A') + "\\PLOM.EXE";
    EXPECT_EQ(setup_display(), SETUP_NO_ENG_FONT);
}

TEST_F(DisplaySetup, ShortFontFilesLeaveTheRestOfTheBuffersZero) {
    write_file(program_dir / "ENG.FNT", {eng_fnt.begin(), eng_fnt.begin() + 100});
    write_file(program_dir / "HAN.FNT", {han_fnt.begin(), han_fnt.begin() + 6000});
    ASSERT_EQ(setup_display(), SETUP_OK);

    auto eng = buffer(display.eng_font, ENG_FONT_BYTES);
    EXPECT_TRUE(std::equal(eng.begin(), eng.begin() + 100, eng_fnt.begin()));
    EXPECT_EQ(std::count(eng.begin() + 100, eng.end(), 0), ENG_FONT_BYTES - 100);
    EXPECT_EQ(buffer(display.han_initial_font, HAN_INITIAL_FONT_BYTES), han_part(0, 5120));
    auto medial = buffer(display.han_medial_font, HAN_MEDIAL_FONT_BYTES);
    EXPECT_TRUE(std::equal(medial.begin(), medial.begin() + 880, han_fnt.begin() + 5120));
    EXPECT_EQ(std::count(medial.begin() + 880, medial.end(), 0), HAN_MEDIAL_FONT_BYTES - 880);
    EXPECT_EQ(buffer(display.han_final_font, HAN_FINAL_FONT_BYTES),
              std::vector<std::uint8_t>(HAN_FINAL_FONT_BYTES, 0));
}

TEST_F(DisplaySetup, LongerFontFilesAreReadOnlyAsFarAsTheBuffers) {
    auto long_han = han_fnt;
    long_han.resize(hangul_test::HAN_FNT_BYTES + 500, 0xEE);
    write_file(program_dir / "HAN.FNT", long_han);
    ASSERT_EQ(setup_display(), SETUP_OK);
    EXPECT_EQ(buffer(display.han_final_font, HAN_FINAL_FONT_BYTES), han_part(7936, 3584));
}

TEST_F(DisplaySetup, ShutdownFreesEveryBufferWithTheSymbolFontAndSetsTextMode) {
    setup_display_or_fail();
    ASSERT_EQ(load_symbol_font("SPECIAL.FNT"), 0);
    EXPECT_EQ(heap_blocks(), 6u);
    const auto* cell = display.glyph_cell;
    display_shutdown();
    EXPECT_EQ(heap_blocks(), 0u);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
    EXPECT_EQ(display.glyph_cell, cell); // the pointers keep their values
}

TEST_F(DisplaySetup, ScreenshotShowsThePlanesInTheMode12hPalette) {
    setup_display_or_fail();
    for (std::uint16_t c = 0; c < 16; ++c)
        fill_box(static_cast<std::int16_t>(40 * c), 100, 40, 10, c);
    const auto file = temp_dir / "screen.png";
    ASSERT_TRUE(host::save_screenshot(file, vga.screen_pixels()));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    const auto image = host::read_png(file);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 640);
    ASSERT_EQ(image->height, 480);
    auto rgb_at = [&](int x, int y) {
        const auto* p = &image->rgb[3 * (static_cast<std::size_t>(y) * 640 + x)];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    };
    const std::array<std::uint32_t, 16> palette = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int c = 0; c < 16; ++c) EXPECT_EQ(rgb_at(40 * c + 20, 105), palette[c]) << c;
    EXPECT_EQ(rgb_at(0, 0), 0x000000u);
}

TEST_F(DisplaySetup, ScreenshotRefusesAScreenOfTheWrongSize) {
    const std::vector<std::uint8_t> small(100, 0);
    EXPECT_FALSE(host::save_screenshot(temp_dir / "small.png", small));
    EXPECT_FALSE(host::save_screenshot(temp_dir / "none" / "x.png", vga.screen_pixels()));
    EXPECT_FALSE(std::filesystem::exists(temp_dir / "small.png"));
}

} // namespace
