#include "host/plom/console.h"

#include <array>
#include <cstdio>

namespace host::plom {

namespace {

// ANSI colour number (0-7) of each of the eight low DOS colours; the high
// eight are the same with intensity (90-97, 100-107).
constexpr std::array<int, 8> ANSI_OF_DOS_COLOUR = {
    0, // 0 black
    4, // 1 blue
    2, // 2 green
    6, // 3 cyan
    1, // 4 red
    5, // 5 magenta
    3, // 6 brown
    7, // 7 light grey
};
static_assert(ANSI_OF_DOS_COLOUR.size() == 8);

int ansi_colour(int dos_colour, int normal_base, int bright_base) {
    return (dos_colour < 8 ? normal_base : bright_base) + ANSI_OF_DOS_COLOUR[dos_colour & 7];
}

} // namespace

std::string ansi_for_attribute(std::uint8_t attribute) {
    if (attribute == 0x07) return "\x1b[0m";
    char escape[32];
    const int fg = ansi_colour(attribute & 0x0F, 30, 90);
    if ((attribute >> 4) == 0)
        std::snprintf(escape, sizeof escape, "\x1b[0;%dm", fg);
    else
        std::snprintf(escape, sizeof escape, "\x1b[0;%d;%dm", fg, ansi_colour(attribute >> 4, 40, 100));
    return escape;
}

void ConsoleOutput::write(const char* bytes, std::size_t size, std::uint8_t attribute) {
    if (size == 0) return;
    if (colours_ && attribute != attribute_) {
        const std::string escape = ansi_for_attribute(attribute);
        std::fwrite(escape.data(), 1, escape.size(), out_);
    }
    attribute_ = attribute;
    std::fwrite(bytes, 1, size, out_);
    line_open_ = bytes[size - 1] != '\n';
    std::fflush(out_);
}

void ConsoleOutput::finish() {
    if (colours_ && attribute_ != 0x07) std::fputs(ansi_for_attribute(0x07).c_str(), out_);
    // The program's last message ("TEXT File not found.") has no line end of its own.
    if (line_open_) std::fputc('\n', out_);
    attribute_ = 0x07;
    line_open_ = false;
    std::fflush(out_);
}

} // namespace host::plom
