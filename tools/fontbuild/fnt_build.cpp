// fnt-build: writes PLOM's font files ENG.FNT, HAN.FNT, SPECIAL.FNT and
// HANJA.FNT from GNU Unifont .hex files.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/signals.h"
#include "tools/fontbuild/eng_font.h"
#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/han_legibility.h"
#include "tools/fontbuild/han_refine.h"
#include "tools/fontbuild/han_sheet.h"
#include "tools/fontbuild/hex_font.h"
#include "tools/fontbuild/ksx1001.h"
#include "tools/fontbuild/symbol_fonts.h"

namespace {

namespace fs = std::filesystem;
using namespace fontbuild;

constexpr const char* USAGE =
    "usage: fnt-build [-o DIR] [--sheet FILE.png] [--cache DIR]... [--quick] FONT.hex...\n"
    "Writes ENG.FNT, HAN.FNT, SPECIAL.FNT and HANJA.FNT into DIR (default: the\n"
    "current directory) from GNU Unifont .hex files. A glyph in a later file\n"
    "replaces the same character's glyph in an earlier one.\n"
    "  --sheet FILE.png  also draw the common syllables and lone letters as HAN.FNT\n"
    "                    composes them, beside the .hex glyphs, failing ones on red\n"
    "  --cache DIR       take the HAN.FNT fit from DIR when it holds the fit of the\n"
    "                    same glyphs; the last DIR named keeps a new fit\n"
    "  --quick           the first stage of the HAN.FNT fit only (seconds faster,\n"
    "                    reads worse)\n";

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes;
}

// Renamed into place once whole, so that a failed run never leaves a short
// font file that a build would take as up to date.
bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const host::Status written = host::write_file_atomically(path, bytes);
    if (written.ok()) return true;
    std::fprintf(stderr, "fnt-build: cannot write %s\n", written.error.c_str());
    return false;
}

enum OptionId { OUT_DIR, SHEET, CACHE, QUICK };
constexpr host::cli::Option OPTIONS[] = {
    {OUT_DIR, "-o", "", true, "needs a directory"},
    {SHEET, "", "--sheet", true, "needs a file name"},
    {CACHE, "", "--cache", true, "needs a directory"},
    {QUICK, "", "--quick"}};

int run(int argc, char** argv) {
    const auto parsed = host::cli::parse(OPTIONS, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "fnt-build", USAGE, stdout, stderr)) return *code;
    host::signals::die_cleanly_on_signals();
    fs::path out_dir = ".";
    fs::path sheet;
    std::vector<fs::path> caches;
    bool quick = false;
    for (const host::cli::Match& option : parsed.value().options) {
        switch (option.id) {
        case OUT_DIR: out_dir = option.value; break;
        case SHEET: sheet = option.value; break;
        case CACHE: caches.emplace_back(option.value); break;
        case QUICK: quick = true; break;
        }
    }
    const std::vector<std::string>& hex_files = parsed.value().positionals;
    if (hex_files.empty()) {
        std::fputs(USAGE, stderr);
        return host::cli::EXIT_USAGE;
    }

    // A folder opens as an empty stream: every glyph would be missing.
    std::vector<fs::path> inputs(hex_files.begin(), hex_files.end());
    HexFont font;
    for (const std::string& name : hex_files) {
        struct stat st {};
        const bool found = ::stat(name.c_str(), &st) == 0;
        if (!found || !S_ISREG(st.st_mode)) {
            const std::string why = !found                ? host::system_reason()
                                    : S_ISDIR(st.st_mode) ? std::string("Is a directory")
                                                          : std::string("not a regular file");
            std::fprintf(stderr, "fnt-build: cannot open %s: %s\n", name.c_str(), why.c_str());
            return 1;
        }
        std::ifstream in(name);
        if (!in) {
            std::fprintf(stderr, "fnt-build: cannot open %s: %s\n", name.c_str(),
                         host::system_reason().c_str());
            return 1;
        }
        font.read(in, name);
    }
    for (const fs::path& out : {out_dir / "ENG.FNT", out_dir / "HAN.FNT", out_dir / "SPECIAL.FNT",
                                out_dir / "HANJA.FNT", sheet})
        if (host::Status apart = host::check_not_an_input(out, inputs); !apart.ok()) {
            std::fprintf(stderr, "fnt-build: %s\n", apart.error.c_str());
            return 1;
        }
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    const Ksx1001 charset;

    const BuiltFont eng = build_eng_font(font);
    std::printf("ENG.FNT      %d characters, %d missing from the .hex, "
                "%d narrowed from 16 columns\n",
                eng.characters, eng.missing, eng.narrowed);

    const HanTargets targets = han_targets(font, charset);
    HanFont han;
    std::optional<Legibility> legibility;
    if (targets.syllables.empty()) {
        std::printf("HAN.FNT      the .hex has no Hangul syllables: components left blank\n");
    } else {
        const ConfusionIndex syllable_index(targets.syllables);
        const ConfusionIndex lone_index(targets.lone);
        const std::string cache_name = "han-fit-" + fit_key(targets) + ".bin";
        bool cached = false;
        for (const fs::path& dir : quick ? std::vector<fs::path>{} : caches)
            if (const auto bytes = read_file(dir / cache_name); bytes && bytes->size() == HAN_FONT_BYTES) {
                han = han_font_from_bytes(*bytes);
                cached = true;
                std::printf("HAN.FNT      fit taken from %s\n", (dir / cache_name).string().c_str());
                break;
            }
        if (!cached) {
            han = fit_legible_han_font(targets, syllable_index, lone_index, !quick);
            if (!quick && !caches.empty()) {
                fs::create_directories(caches.back(), ec);
                if (!write_file(caches.back() / cache_name, han_font_bytes(han))) return 1;
            }
        }
        legibility = measure_legibility(han, targets, syllable_index, lone_index);
        for (const std::string& line : legibility_lines(*legibility))
            std::printf("HAN.FNT      %s\n", line.c_str());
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
    if (!sheet.empty()) {
        if (!legibility) {
            std::fprintf(stderr, "fnt-build: no Hangul syllables to draw a sheet of\n");
            ok = false;
        } else if (std::string why; !host::write_png(sheet, han_sheet(han, targets, *legibility), &why)) {
            std::fprintf(stderr, "fnt-build: cannot write %s: %s\n", sheet.string().c_str(), why.c_str());
            ok = false;
        }
    }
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
