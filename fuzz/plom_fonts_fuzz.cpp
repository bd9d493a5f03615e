// PLOM on its PC with damaged fonts and settings: a page of the sample text
// (Hangul, symbols, Hanja and ASCII) drawn with the input's files, then Esc.
//   [ENG.FNT][HAN.FNT][PLOM.CFG][SPECIAL.FNT][HANJA.FNT], each with a
//   2-byte length; FFFFh, or an input that ends first, leaves the file out.
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/plom_harness.h"
#include "fuzz/scratch_dir.h"

namespace {

constexpr std::uint16_t ABSENT = 0xFFFF;
constexpr const char* FILES[] = {"ENG.FNT", "HAN.FNT", "PLOM.CFG", "SPECIAL.FNT", "HANJA.FNT"};
// One page: the first 28 lines of the sample hold all four kinds of glyph.
constexpr int TEXT_LINES = 28;

std::vector<std::uint8_t> sample_page() {
    std::ifstream in(PT_FUZZ_SAMPLE_TEXT, std::ios::binary);
    std::vector<std::uint8_t> text;
    int lines = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end && lines < TEXT_LINES; ++it) {
        text.push_back(static_cast<std::uint8_t>(*it));
        lines += *it == '\n' ? 1 : 0;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::PlomScript script = fuzz::plom_script("");
    static const std::filesystem::path dir = [] {
        auto d = fuzz::scratch_dir() / "fonts";
        std::filesystem::create_directory(d);
        return d;
    }();
    static const std::string text = fuzz::write_scratch_file("TEXT.TXT", sample_page()).string();

    fuzz::InputParts parts(data, size);
    for (const char* name : FILES) {
        const bool absent = parts.empty() || parts.peek_length() == ABSENT;
        const fuzz::Bytes bytes = parts.next();
        if (absent)
            std::filesystem::remove(dir / name);
        else
            fuzz::write_scratch_file(std::string("fonts/") + name, bytes);
    }

    host::plom::RunOptions options;
    options.program_dirs = host::plom::single_program_dir(dir);
    options.current_dir = dir;
    options.files = {text};
    fuzz::run_plom("plom-fonts", options, script);
    return 0;
}
