// bnktool's BNK reader, the player's search as the tool models it, and the
// instrument text that `bnktool list` prints, read back as `create` reads it
// (or refused there, when a value does not fit its register field).
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/timbre_text.h"

using namespace banktools;

namespace {

// Whether every field fits the register bits it goes into: the text reader
// refuses one that does not, so only such records can come back from a list.
bool fits_register_fields(const Timbre& t) {
    for (const OperatorFields* op : {&t.modulator, &t.carrier})
        for (const OperatorField& field : OPERATOR_FIELDS)
            if (op->*field.member > field.max) return false;
    return t.modulator_wave <= WAVE_MAX && t.carrier_wave <= WAVE_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = read_bnk(fuzz::Bytes(data, size));
    if (!read.ok()) return 0;
    const BnkFile& bank = read.value();
    names_missed_by_search(bank);
    unsorted_entries(bank);
    for (const BnkNameEntry& entry : bank.entries) {
        search_bank(bank, entry.name);
        // Names a bank may hold come back from the text with the same record.
        if (!check_instrument_name(entry.name).empty()) continue;
        const BankInstrument instrument{entry.name, bank.record_of(entry)};
        auto again = parse_timbre_text(format_instrument(instrument, "entry", true), "list");
        if (!fits_register_fields(instrument.record.timbre)) {
            if (again.ok()) {
                std::fprintf(stderr, "bnk: %s has a value too large for its field, yet reads back\n",
                             entry.name.c_str());
                std::abort();
            }
            continue;
        }
        if (!again.ok() || again.value().size() != 1 || again.value()[0].name != entry.name ||
            again.value()[0].record != instrument.record) {
            std::fprintf(stderr, "bnk: the listed text of %s does not read back the same\n",
                         entry.name.c_str());
            std::abort();
        }
    }
    return 0;
}
