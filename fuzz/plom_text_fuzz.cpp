// PLOM on its PC with the built fonts: a Johab text paged through to its
// end and back with a fixed key script (bursts that cut redraws short, the
// colours changed and kept with Alt+S), then Esc.
#include "fuzz/fuzz_input.h"
#include "fuzz/plom_harness.h"
#include "fuzz/scratch_dir.h"

namespace {

// 27 PgDn reach the last page of the 750 lines the store holds.
constexpr char KEYS[] =
    "PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn "
    "PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn "
    "Up CtrlPgUp Down,Down,PgDn,Down F5 F6 AltS GreyCtrlPgDn PgUp,Up,Up GreyHome x";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::PlomScript script = fuzz::plom_script(KEYS);
    // The built fonts, copied once into the scratch folder, which is then
    // all the program reads and writes.
    static const std::filesystem::path program_dir = [] {
        auto dir = fuzz::scratch_dir() / "plom";
        std::filesystem::create_directory(dir);
        for (const char* font : {"ENG.FNT", "HAN.FNT", "SPECIAL.FNT", "HANJA.FNT"})
            std::filesystem::copy_file(std::filesystem::path(PT_FUZZ_FONT_DIR) / font, dir / font);
        return dir;
    }();

    host::plom::RunOptions options;
    options.program_dirs = host::plom::single_program_dir(program_dir);
    options.current_dir = program_dir;
    options.files = {fuzz::write_scratch_file("TEXT.TXT", fuzz::Bytes(data, size)).string()};
    fuzz::run_plom("plom-text", options, script);
    // Every input starts without the settings the last one saved.
    std::filesystem::remove(program_dir / "PLOM.CFG");
    return 0;
}
