#include "host/common/png_writer.h"

#include <png.h>

#include <cstring>
#include <utility>

#include "host/common/atomic_file.h"

namespace host {

bool write_png(const std::filesystem::path& path, const RgbImage& image, std::string* why) {
    const auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return fail("no image to write");
    AtomicFile file;
    if (Status opened = file.open(path); !opened.ok()) return fail(opened.error);

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    const bool written =
        png_image_write_to_stdio(&png, file.stream(), 0, image.rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    if (!written) return fail(file.write_error());
    if (Status done = file.commit(); !done.ok()) return fail(done.error);
    return true;
}

std::optional<RgbImage> read_png(const std::filesystem::path& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.string().c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

} // namespace host
