// PLOM's PC for the screen library: VGA planes and graphics controller,
// BIOS video and keyboard, DOS with a program directory (C:\PLOM, holding
// ENG.FNT and HAN.FNT) and a separate current directory (C:\WORK, holding
// SPECIAL.FNT and HANJA.FNT), all in a fresh temporary folder. The font
// files are random bits, so a glyph taken from a wrong offset shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hangul/attributes.h"
#include "hangul/display.h"
#include "hangul/hangul_image.h"
#include "hangul/keyboard.h"
#include "hangul/planar.h"
#include "hangul/symbols.h"
#include "host/plom/plom_pc.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace hangul_test {

inline constexpr std::size_t ENG_FNT_BYTES = 4096;
inline constexpr std::size_t HAN_FNT_BYTES = 11520;
inline constexpr std::size_t SPECIAL_FNT_BYTES = 39744;
inline constexpr std::size_t HANJA_FNT_BYTES = 4888 * 32;

// Deterministic random bytes: the same seed gives the same bytes.
inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    return bytes;
}

class HangulFixture : public ::testing::Test {
protected:
    HangulFixture() {
        std::filesystem::create_directories(program_dir);
        std::filesystem::create_directories(current_dir);

        pc.runner.mount("C:\\WORK", {current_dir});
        pc.runner.set_current_directory("C:\\WORK");
        platform::attach(&machine);
        hangul::hangul_image = hangul::HangulImage{};

        write_file(program_dir / "ENG.FNT", eng_fnt);
        write_file(program_dir / "HAN.FNT", han_fnt);
        write_file(current_dir / "SPECIAL.FNT", special_fnt);
        write_file(current_dir / "HANJA.FNT", hanja_fnt);
    }

    ~HangulFixture() override {
        platform::attach(nullptr);
        hangul::hangul_image = hangul::HangulImage{};
    }

    static void write_file(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // DOS memory figures such that the memory check's available amount
    // (16 x largest free block + 16 x (program block + 1)) is exactly bytes,
    // a multiple of 16 and at least 16.
    void set_available_bytes(std::uint32_t bytes) {
        const std::uint32_t paragraphs = bytes / 16;
        const std::uint32_t block = std::min<std::uint32_t>(0x0800, paragraphs - 1);
        machine.dos().program_block_paragraphs = static_cast<std::uint16_t>(block);
        machine.dos().largest_free_paragraphs = static_cast<std::uint16_t>(paragraphs - block - 1);
    }

    // display_setup as the viewer calls it.
    int setup_display(std::int16_t required_kb = 60) {
        return hangul::display_setup("ENG.FNT", "HAN.FNT", required_kb);
    }
    // The display up in mode 12h with fonts, or the test stops.
    void setup_display_or_fail() { ASSERT_EQ(setup_display(), hangul::SETUP_OK); }

    // Colour 0-15 of a pixel, straight from the planes.
    std::uint8_t pixel(int x, int y) const { return vga.pixel(x, y); }
    // n pixels of row y from x as hex digits, e.g. "00ff0".
    std::string row_pixels(int x, int y, int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) s += "0123456789abcdef"[pixel(x + i, y)];
        return s;
    }
    // Every pixel of the box that is not colour.
    int pixels_not(int x, int y, int width, int height, std::uint8_t colour) const {
        int n = 0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) n += pixel(x + c, y + r) != colour;
        return n;
    }

    // Fonts as written to the files.
    const std::vector<std::uint8_t> eng_fnt = random_bytes(ENG_FNT_BYTES, 1);
    const std::vector<std::uint8_t> han_fnt = random_bytes(HAN_FNT_BYTES, 2);
    const std::vector<std::uint8_t> special_fnt = random_bytes(SPECIAL_FNT_BYTES, 3);
    const std::vector<std::uint8_t> hanja_fnt = random_bytes(HANJA_FNT_BYTES, 4);

    static host::plom::RunOptions pc_options(const std::filesystem::path& program_dir) {
        host::plom::RunOptions options;
        options.program_dirs = host::plom::single_program_dir(program_dir);
        return options;
    }

    testsupport::ScratchDir scratch;
    const std::filesystem::path& temp_dir = scratch.path();
    std::filesystem::path program_dir = temp_dir / "plom"; // C:\PLOM
    std::filesystem::path current_dir = temp_dir / "work"; // C:\WORK, the DOS current directory

    host::plom::PlomPc pc{pc_options(program_dir)};
    machine::Vga& vga = pc.vga;
    machine::BiosVideo& bios_video = pc.bios_video;
    machine::BiosKeyboard& keyboard = pc.keyboard;
    machine::Machine& machine = pc.machine();
};

} // namespace hangul_test
