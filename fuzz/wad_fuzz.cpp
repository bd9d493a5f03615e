// bnktool import-wad: the WAD directory, the GENMIDI lump, its import into
// bank instruments and the bank written from them, which must read back
// with every name found.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/wad_genmidi.h"

using namespace banktools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto lump = find_wad_lump(fuzz::Bytes(data, size), "GENMIDI");
    if (!lump.ok()) return 0;
    auto genmidi = parse_genmidi(lump.value());
    if (!genmidi.ok()) return 0;
    const GenmidiImport imported = import_genmidi(genmidi.value());
    auto bank = write_bnk(imported.instruments);
    if (!bank.ok()) return 0;
    auto back = read_bnk(bank.value());
    if (!back.ok() || !names_missed_by_search(back.value()).empty()) {
        std::fprintf(stderr, "wad: the bank written from the import does not read back whole\n");
        std::abort();
    }
    return 0;
}
