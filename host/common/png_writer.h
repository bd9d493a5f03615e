// PNG files of 8-bit RGB images (libpng), for screenshots and their tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3, rows from the top
};

// Writes the image to a temporary file beside path and renames it into
// place, so a reader never sees half a file. False on any failure (nothing
// is left behind then), with the reason in why.
bool write_png(const std::filesystem::path& path, const RgbImage& image,
               std::string* why = nullptr);

// The image of a PNG file as 8-bit RGB, or none when it cannot be read.
std::optional<RgbImage> read_png(const std::filesystem::path& path);

} // namespace host
