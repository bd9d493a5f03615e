// Small helpers shared by the bank and song tool tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"
#include "tools/bnktool/wad_genmidi.h"

namespace banktools_test {

using testsupport::read_bytes;
using testsupport::read_text;
using testsupport::ScratchDir;

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The registers the player's default instrument gives voice 0 at full volume.
inline std::vector<std::uint8_t> default_timbre_sbi() {
    std::vector<std::uint8_t> sbi = {'S', 'B', 'I', 0x1A};
    std::vector<std::uint8_t> title(32, 0);
    std::memcpy(title.data(), "Default", 7);
    sbi.insert(sbi.end(), title.begin(), title.end());
    const std::uint8_t regs[16] = {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x00, 0x06};
    sbi.insert(sbi.end(), regs, regs + 16);
    return sbi;
}

// GENMIDI lump with recognisable bytes in instrument i.
inline std::vector<std::uint8_t> genmidi_lump() {
    std::vector<std::uint8_t> lump(banktools::GENMIDI_SIZE, 0);
    std::memcpy(lump.data(), "#OPL_II#", 8);
    for (int i = 0; i < banktools::GENMIDI_INSTRUMENTS; ++i) {
        std::uint8_t* r = lump.data() + 8 + 36 * i;
        std::uint8_t* v = r + 4;
        v[0] = 0x21;        // mod AM off, EG on, MULT 1
        v[1] = 0xF2;        // mod AR 15 DR 2
        v[2] = 0x53;        // mod SL 5 RR 3
        v[3] = 0x01;        // mod wave 1
        v[4] = 0x80;        // mod KSL 2
        v[5] = static_cast<std::uint8_t>(i % 64); // mod level
        v[6] = 0x0B;        // FB 5, additive
        v[7] = 0x02;        // car MULT 2
        v[8] = 0xA4, v[9] = 0x16, v[10] = 0x02, v[11] = 0x40, v[12] = 0x05;
        v[14] = 0xF4, v[15] = 0xFF; // note offset -12
        std::snprintf(reinterpret_cast<char*>(lump.data() + 8 + 175 * 36 + 32 * i), 32, "Instrument %d", i);
    }
    // Program 0 without the usual offset; program 1 likewise, but with no octave to go to.
    lump[8 + 4 + 14] = 0, lump[8 + 4 + 15] = 0;
    lump[8 + 4 + 0] = 0x20; // MULT 0 -> 1
    lump[8 + 4 + 7] = 0x01; // MULT 1 -> 2
    lump[8 + 36 + 4 + 14] = 0, lump[8 + 36 + 4 + 15] = 0;
    lump[8 + 36 + 4 + 0] = 0x27; // MULT 7: no 14 on the chip
    lump[8 + 2 * 36] = 0x04; // program 2 has two voices
    return lump;
}

inline std::vector<std::uint8_t> wad(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& lumps) {
    std::vector<std::uint8_t> w = {'P', 'W', 'A', 'D', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> dir;
    auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const auto& [name, bytes] : lumps) {
        put32(dir, static_cast<std::uint32_t>(w.size()));
        put32(dir, static_cast<std::uint32_t>(bytes.size()));
        char n[8] = {};
        std::memcpy(n, name.data(), std::min<std::size_t>(8, name.size()));
        dir.insert(dir.end(), n, n + 8);
        w.insert(w.end(), bytes.begin(), bytes.end());
    }
    std::uint32_t dir_offset = static_cast<std::uint32_t>(w.size());
    w.insert(w.end(), dir.begin(), dir.end());
    w[4] = static_cast<std::uint8_t>(lumps.size());
    for (int i = 0; i < 4; ++i) w[8 + i] = static_cast<std::uint8_t>(dir_offset >> (8 * i));
    return w;
}

} // namespace banktools_test
