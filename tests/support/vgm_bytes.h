#pragma once
// A small VGM file for the tests of the tools that read one: an OPL2
// (YM3812) that only waits, `count` waits of `samples` each (44100 Hz units).

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string opl2_vgm_of_waits(std::size_t count, std::uint16_t samples) {
    std::string b(0x80, '\0');
    const auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    b.replace(0, 4, "Vgm ");
    put32(0x08, 0x151);       // version 1.51, the first with the OPL clocks
    put32(0x34, 0x80 - 0x34); // data offset
    put32(0x50, 3579545);     // YM3812 clock
    for (std::size_t i = 0; i < count; ++i) {
        b += '\x61';
        b += static_cast<char>(samples & 0xFF);
        b += static_cast<char>(samples >> 8);
    }
    b += '\x66';
    put32(0x04, static_cast<std::uint32_t>(b.size() - 4)); // end of file offset
    return b;
}

} // namespace testsupport
