// bnktool create's instrument text: read, printed again as `list` prints it
// (which must read back the same), and written as a bank
// in which the player's search finds every name.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/timbre_text.h"

using namespace banktools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = parse_timbre_text(fuzz::as_text(fuzz::Bytes(data, size)), "fuzz.txt");
    if (!parsed.ok()) return 0;
    std::string printed;
    for (const BankInstrument& instrument : parsed.value())
        printed += format_instrument(instrument, "comment", true);
    auto again = parse_timbre_text(printed, "printed.txt");
    bool same = again.ok() && again.value().size() == parsed.value().size();
    for (std::size_t i = 0; same && i < parsed.value().size(); ++i)
        same = again.value()[i].name == parsed.value()[i].name &&
               again.value()[i].record == parsed.value()[i].record;
    if (!same) {
        std::fprintf(stderr, "timbre-text: the printed instruments do not read back the same\n");
        std::abort();
    }
    // A bank the tool writes has every name found by the player's search.
    auto bank = write_bnk(parsed.value());
    if (!bank.ok()) return 0;
    auto back = read_bnk(bank.value());
    if (!back.ok() || !names_missed_by_search(back.value()).empty()) {
        std::fprintf(stderr, "timbre-text: the bank written does not read back whole\n");
        std::abort();
    }
    return 0;
}
