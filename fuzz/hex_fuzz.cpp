// fnt-build's .hex reader, and ENG.FNT, SPECIAL.FNT and HANJA.FNT built from
// what it reads (the HAN.FNT fit takes seconds, so it is left out). A bad
// line is the tool's HexError, which it prints; nothing else may come out.
#include <sstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/fontbuild/eng_font.h"
#include "tools/fontbuild/hex_font.h"
#include "tools/fontbuild/symbol_fonts.h"

using namespace fontbuild;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Ksx1001 charset;
    std::istringstream in(std::string(fuzz::as_text(fuzz::Bytes(data, size))));
    HexFont font;
    try {
        font.read(in, "fuzz.hex");
    } catch (const HexError&) {
        return 0;
    }
    build_eng_font(font);
    build_special_font(font, charset);
    build_hanja_font(font, charset);
    return 0;
}
