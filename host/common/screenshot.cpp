#include "host/common/screenshot.h"

#include <algorithm>

namespace host {

RgbImage screen_image(std::span<const std::uint8_t> pixels) {
    RgbImage image;
    image.width = SCREEN_WIDTH;
    image.height = SCREEN_HEIGHT;
    image.rgb.resize(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    const std::size_t n = std::min(pixels.size(), static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t colour = MODE12H_PALETTE[pixels[i] & 0x0F];
        image.rgb[3 * i + 0] = static_cast<std::uint8_t>(colour >> 16);
        image.rgb[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
        image.rgb[3 * i + 2] = static_cast<std::uint8_t>(colour);
    }
    return image;
}

bool save_screenshot(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                     std::string* why) {
    if (pixels.size() != static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT) {
        if (why) *why = "the screen is not 640 x 480";
        return false;
    }
    return write_png(path, screen_image(pixels), why);
}

} // namespace host
