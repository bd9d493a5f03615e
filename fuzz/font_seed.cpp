// Writes the plom-fonts seed made from the built fonts: ENG.FNT and HAN.FNT
// whole, a PLOM.CFG as Alt+S saves it, and as much of SPECIAL.FNT and
// HANJA.FNT as the target's largest input leaves room for.
//   fuzz-font-seed FONT_DIR OUT_FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "viewer/settings.h"

namespace {

// scripts/fuzz.sh runs plom-fonts with -max_len=24576.
constexpr std::size_t MAX_INPUT_BYTES = 24576;
// The first 32 Hanja; the symbol font gets the rest of the room (glyph 127,
// the first symbol, lies at byte 4064).
constexpr std::size_t HANJA_SEED_BYTES = 32 * 32;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz-font-seed FONT_DIR OUT_FILE\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::uint8_t> seed;
    fuzz::append_part(seed, read_file(dir + "/ENG.FNT"));
    fuzz::append_part(seed, read_file(dir + "/HAN.FNT"));
    std::vector<std::uint8_t> settings(viewer::SETTINGS_BYTES, 0);
    std::copy(viewer::SETTINGS_SIGNATURE, viewer::SETTINGS_SIGNATURE + 24, settings.begin());
    settings[24] = 0x1A;
    settings[viewer::SETTINGS_COLOUR_OFFSET] = 0x1E; // yellow on blue
    fuzz::append_part(seed, settings);
    std::vector<std::uint8_t> special = read_file(dir + "/SPECIAL.FNT");
    special.resize(std::min(special.size(), MAX_INPUT_BYTES - seed.size() - 4 - HANJA_SEED_BYTES));
    fuzz::append_part(seed, special);
    std::vector<std::uint8_t> hanja = read_file(dir + "/HANJA.FNT");
    hanja.resize(std::min(hanja.size(), HANJA_SEED_BYTES));
    fuzz::append_part(seed, hanja);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    return out ? 0 : 1;
}
