// The player's instrument lookup: TALVO on its PC with a song whose
// instruments are the names the input gives, each selected once, and the
// input's bank.
//   [2-byte length][names, separated by newlines or zero bytes][the BNK bank]
// Where bnktool reads the bank as whole, the player must find as many of the
// names as the tool's model of its search does ("Bank Info : found/all").
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/watchdog.h"
#include "host/talvo/talvo_pc.h"
#include "tools/bnktool/bnk_format.h"

namespace {

// More than a song of the demo bank's names; the search is what is fuzzed.
constexpr std::size_t MAX_NAMES = 64;
constexpr std::size_t NAME_CHARS = 8;
// The song runs at the fastest tempo, an event a tick: well under this.
constexpr machine::Units LIMIT_UNITS = 2 * machine::PIT_INPUT_HZ;
// How often the watchdog looks while the program runs without waiting.
constexpr machine::Units BUSY_TURN_UNITS = 4096;

std::vector<std::string> song_names(std::string_view names) {
    std::vector<std::string> out;
    while (!names.empty() && out.size() < MAX_NAMES) {
        const std::size_t end = std::min(names.find('\n'), names.find('\0'));
        out.emplace_back(names.substr(0, std::min(end, NAME_CHARS)));
        names = end == std::string_view::npos ? std::string_view{} : names.substr(end + 1);
    }
    return out;
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// An IMS song: the fastest tempo, then a program change on voice 0 for each
// instrument (a found one goes to the driver), then the end.
std::vector<std::uint8_t> ims_song(const std::vector<std::string>& names) {
    std::vector<std::uint8_t> music = {0xF0, 0x7F, 0x00, 0x7F, 0x7F, 0xF7, 0x00};
    for (std::size_t i = 0; i < names.size(); ++i)
        music.insert(music.end(), {0xC0, static_cast<std::uint8_t>(i), 0x00});
    music.push_back(0xFC);

    std::vector<std::uint8_t> song(71, 0);
    song[36] = 48;                                  // ticks per beat
    put16(song, 38, 0xFFFF);                        // total length, low half
    put16(song, 42, static_cast<std::uint32_t>(music.size())); // music data size
    put16(song, 60, 120);                           // basic tempo
    song.insert(song.end(), music.begin(), music.end());
    song.push_back(0);
    song.push_back(static_cast<std::uint8_t>(names.size()));
    song.push_back(0);
    for (const std::string& name : names) {
        song.insert(song.end(), name.begin(), name.end());
        song.insert(song.end(), 9 - name.size(), 0);
    }
    return song;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputParts parts(data, size);
    const std::vector<std::string> names = song_names(fuzz::as_text(parts.next()));
    const fuzz::Bytes bank = parts.rest();

    host::talvo::RunOptions options;
    options.files = {fuzz::write_scratch_file("SONG.IMS", ims_song(names)).string(),
                     fuzz::write_scratch_file("BANK.BNK", bank).string()};
    host::talvo::TalvoPc pc(options);
    fuzz::MachineWatchdog watchdog("player-bank");
    watchdog.set_limit(LIMIT_UNITS);
    pc.set_turns([&](machine::Units) {
        return pc.song_end_units().has_value();
    });
    watchdog.watch(pc.machine(), BUSY_TURN_UNITS);
    const int code = pc.run();

    const std::string& console = pc.machine().dos().console_text();
    const std::size_t info = console.find("Bank Info : ");
    if (code != 0 || info == std::string::npos) {
        std::fprintf(stderr, "player-bank: exit code %d:\n%s\n", code, console.c_str());
        std::abort();
    }
    auto model = banktools::read_bnk(bank);
    if (!model.ok()) return 0;
    std::size_t model_found = 0;
    for (const std::string& name : names)
        model_found += banktools::search_bank(model.value(), name) ? 1 : 0;
    const std::string expected =
        "Bank Info : " + std::to_string(model_found) + "/" + std::to_string(names.size()) + "\n";
    if (console.compare(info, expected.size(), expected) != 0) {
        std::fprintf(stderr, "player-bank: the player and bnktool disagree: %s, bnktool %s",
                     console.substr(info).c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}
