// Screenshots of the VGA's 640x480 16-colour screen as PNG files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "host/common/png_writer.h"

namespace host {

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;

// The colours the BIOS programs into the palette for mode 12h, index 0-15,
// as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> MODE12H_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// 640 x 480 colour indices (only the low 4 bits count), row after row, as
// an RGB image in the mode-12h palette.
RgbImage screen_image(std::span<const std::uint8_t> pixels);

// Writes the screen as a PNG (temporary file renamed into place); false when
// the pixels are not 640 x 480 or the file cannot be written (why says why).
bool save_screenshot(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                     std::string* why = nullptr);

} // namespace host
