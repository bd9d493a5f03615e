// The player's instrument lookup (load_bank) on a bank read through DOS,
// for the song instrument names the input gives:
//   [2-byte length][names, separated by newlines or zero bytes][the bank]
// Where bnktool reads the bank as whole, the player must find exactly the
// instruments the tool's model of its search finds, with their records.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/scratch_dir.h"
#include "machine/core/machine.h"
#include "platform/platform.h"
#include "player/bank.h"
#include "player/player.h"
#include "tools/bnktool/bnk_format.h"

namespace {

// More than a song of the demo bank names; the search is what is fuzzed.
constexpr std::size_t MAX_NAMES = 64;
constexpr std::size_t NAME_CHARS = player::IMS_NAME_BYTES - 1;

std::vector<player::SongInstrument> song_instruments(std::string_view names) {
    std::vector<player::SongInstrument> out;
    while (!names.empty() && out.size() < MAX_NAMES) {
        const std::size_t end = std::min(names.find('\n'), names.find('\0'));
        const std::string_view name = names.substr(0, std::min(end, NAME_CHARS));
        names = end == std::string_view::npos ? std::string_view{} : names.substr(end + 1);
        player::SongInstrument instrument{};
        std::memcpy(instrument.name, name.data(), name.size());
        out.push_back(instrument);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static machine::Machine m;
    static const bool mounted = [] {
        m.dos().mount("C:\\", {fuzz::scratch_dir()});
        return true;
    }();
    (void)mounted;

    fuzz::InputParts parts(data, size);
    std::vector<player::SongInstrument> instruments = song_instruments(fuzz::as_text(parts.next()));
    const fuzz::Bytes bank = parts.rest();
    fuzz::write_scratch_file("BANK.BNK", bank);

    platform::attach(&m);
    player::reset_program_image();
    std::vector<player::InstrumentRecord> timbres(instruments.size());
    std::int32_t found_count = -1;
    const int result =
        player::load_bank("C:\\BANK.BNK", static_cast<std::int32_t>(instruments.size()),
                          &found_count, instruments.data(), timbres.data());
    platform::attach(nullptr);
    if (result != player::BANK_LOADED || m.dos().open_file_count() != 0) {
        std::fprintf(stderr, "player-bank: the bank was not read and closed\n");
        std::abort();
    }

    auto model = banktools::read_bnk(bank);
    if (!model.ok()) return 0;
    std::int32_t model_found = 0;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const auto record = banktools::search_bank(model.value(), instruments[i].name);
        const bool same =
            record ? instruments[i].found == 1 &&
                         std::equal(timbres[i].begin(), timbres[i].end(),
                                    bank.begin() + model.value().data_offset +
                                        std::size_t{player::INSTRUMENT_RECORD_BYTES} * *record)
                   : instruments[i].found == 0;
        if (!same) {
            std::fprintf(stderr, "player-bank: the player and bnktool disagree on %s\n",
                         instruments[i].name);
            std::abort();
        }
        model_found += record ? 1 : 0;
    }
    if (found_count != model_found) std::abort();
    return 0;
}
