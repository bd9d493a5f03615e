// fnt-build: writes PLOM's font files ENG.FNT, HAN.FNT, SPECIAL.FNT and
// HANJA.FNT from GNU Unifont .hex files.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "tools/fontbuild/eng_font.h"
#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/hex_font.h"
#include "tools/fontbuild/ksx1001.h"
#include "tools/fontbuild/symbol_fonts.h"

namespace {

namespace fs = std::filesystem;
using namespace fontbuild;

constexpr const char* USAGE =
    "usage: fnt-build [-o DIR] FONT.hex...\n"
    "Writes ENG.FNT, HAN.FNT, SPECIAL.FNT and HANJA.FNT into DIR (default: the\n"
    "current directory) from GNU Unifont .hex files. A glyph in a later file\n"
    "replaces the same character's glyph in an earlier one.\n";

// Renamed into place once whole, so that a failed run never leaves a short
// font file that a build would take as up to date.
bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    if (host::write_file_atomically(path, bytes).ok()) return true;
    std::fprintf(stderr, "fnt-build: cannot write %s\n", path.string().c_str());
    return false;
}

constexpr host::cli::Option OPTIONS[] = {{0, "-o", "", true, "needs a directory"}};

int run(int argc, char** argv) {
    const auto parsed = host::cli::parse(OPTIONS, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "fnt-build", USAGE, stdout, stderr)) return *code;
    fs::path out_dir = ".";
    for (const host::cli::Match& option : parsed.value().options) out_dir = option.value;
    const std::vector<std::string>& hex_files = parsed.value().positionals;
    if (hex_files.empty()) {
        std::fputs(USAGE, stderr);
        return host::cli::EXIT_USAGE;
    }

    HexFont font;
    for (const std::string& name : hex_files) {
        std::ifstream in(name);
        if (!in) {
            std::fprintf(stderr, "fnt-build: cannot open %s\n", name.c_str());
            return 1;
        }
        font.read(in, name);
    }
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    const Ksx1001 charset;

    const BuiltFont eng = build_eng_font(font);
    std::printf("ENG.FNT      %d characters, %d missing from the .hex, "
                "%d narrowed from 16 columns\n",
                eng.characters, eng.missing, eng.narrowed);

    const std::vector<SyllableTarget> targets = syllable_targets(font);
    const HanFont han = fit_han_font(targets);
    const Fidelity fidelity = measure_fidelity(han, targets);
    if (fidelity.syllables == 0) {
        std::printf("HAN.FNT      the .hex has no Hangul syllables: components left blank\n");
    } else {
        std::printf("HAN.FNT      %d syllables fitted: %.2f%% recomposed exactly, "
                    "%.3f wrong pixels per syllable\n",
                    fidelity.syllables, 100.0 * fidelity.exact / fidelity.syllables,
                    static_cast<double>(fidelity.wrong_pixels) / fidelity.syllables);
    }

    const BuiltFont special = build_special_font(font, charset);
    std::printf("SPECIAL.FNT  %d characters, %d missing from the .hex\n", special.characters,
                special.missing);
    const BuiltFont hanja = build_hanja_font(font, charset);
    std::printf("HANJA.FNT    %d characters, %d missing from the .hex\n", hanja.characters,
                hanja.missing);

    bool ok = write_file(out_dir / "ENG.FNT", eng.bytes);
    ok = write_file(out_dir / "HAN.FNT", han_font_bytes(han)) && ok;
    ok = write_file(out_dir / "SPECIAL.FNT", special.bytes) && ok;
    ok = write_file(out_dir / "HANJA.FNT", hanja.bytes) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fnt-build: %s\n", e.what());
        return 1;
    }
}
