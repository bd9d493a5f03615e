// plom-icon: the desktop icon, the syllable 플 (the P of PLOM) as the
// viewer composes it from HAN.FNT, yellow on the viewer's blue, scaled by a
// whole number with an 8-pixel margin.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/cli.h"
#include "host/common/png_writer.h"
#include "tools/fontbuild/han_font.h"

namespace {

constexpr char32_t ICON_SYLLABLE = U'\uD50C';
constexpr int GLYPH_SIZE = 16;
constexpr int MARGIN = 8;
// Mode-12h palette entries 1 (blue) and 14 (yellow).
constexpr std::uint8_t BACKGROUND[3] = {0x00, 0x00, 0xAA};
constexpr std::uint8_t INK[3] = {0xFF, 0xFF, 0x55};

constexpr char USAGE[] =
    "usage: plom-icon HAN.FNT SIZE OUT.png\n"
    "Draws plom's desktop icon from HAN.FNT as a SIZE x SIZE PNG (SIZE a multiple of 16 from\n"
    "32 to 1024).\n";

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "plom-icon", USAGE, stdout, stderr)) return *code;
    const std::vector<std::string>& args = parsed.value().positionals;
    if (args.size() != 3)
        return host::cli::refuse(stderr, "plom-icon", "needs HAN.FNT, SIZE and OUT.png");
    const int size = std::atoi(args[1].c_str());
    if (size < 2 * GLYPH_SIZE || size % GLYPH_SIZE != 0 || size > 1024) {
        std::fprintf(stderr, "plom-icon: SIZE is a multiple of 16 from 32 to 1024, not %s\n",
                     args[1].c_str());
        return 2;
    }
    std::ifstream in(args[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (bytes.size() != fontbuild::HAN_FONT_BYTES) {
        std::fprintf(stderr, "plom-icon: %s is not a HAN.FNT of %zu bytes\n", args[0].c_str(),
                     fontbuild::HAN_FONT_BYTES);
        return 1;
    }
    const fontbuild::Cell16 glyph = fontbuild::compose_syllable(
        fontbuild::han_font_from_bytes(bytes), fontbuild::johab_of_syllable(ICON_SYLLABLE));

    const int scale = (size - 2 * MARGIN) / GLYPH_SIZE;
    host::RgbImage image{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 3)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int gx = (x - MARGIN) / scale, gy = (y - MARGIN) / scale;
            const bool inside = x >= MARGIN && y >= MARGIN && gx < GLYPH_SIZE && gy < GLYPH_SIZE;
            const bool ink = inside && (glyph[gy] >> (15 - gx) & 1);
            const std::uint8_t* colour = ink ? INK : BACKGROUND;
            for (int c = 0; c < 3; ++c) image.rgb[(std::size_t(y) * size + x) * 3 + c] = colour[c];
        }
    }
    if (std::string why; !host::write_png(args[2], image, &why)) {
        std::fprintf(stderr, "plom-icon: cannot write %s: %s\n", args[2].c_str(), why.c_str());
        return 1;
    }
    return 0;
}
