// The bank's missing instruments as the host names them, against the count
// the program itself finds ("Bank Info : found/all").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host/talvo/bank_check.h"
#include "host/talvo/render.h"
#include "host/talvo/talvo_pc.h"
#include "tests/player/song_files.h"
#include "tests/support/scratch_dir.h"

namespace host::talvo {
namespace {

namespace fs = std::filesystem;
using playertest::BnkFile;
using playertest::Bytes;
using playertest::ImsFile;

// Runs missing_instruments() and a real talvo session over the same song and bank and checks that
// they agree. Each case starts from a song with three instruments and a bank that has them, lets
// its change function spoil one or both, and writes them over s.ims and b.bnk. put() writes the
// files and bank_info() reads the program's counts from its console text. The case table fixes the
// names and their order; the session supplies an independent count of how many are lacking.
void put(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The program's own found and song counts.
std::pair<int, int> bank_info(const fs::path& song, const fs::path& bank) {
    RunOptions run;
    run.files = {song.string(), bank.string()};
    TalvoSession session(run, KeyRule{0.0});
    std::string text;
    RunHooks hooks;
    // Console text may come in pieces, so it is gathered whole and searched after the run has
    // ended.
    hooks.console = [&text](const char* b, std::size_t n) { text.append(b, n); };
    session.run(hooks);
    // Both stay -1 when the program prints no bank line.
    int found = -1, all = -1;
    const std::size_t at = text.find("Bank Info : ");
    if (at != std::string::npos) std::sscanf(text.c_str() + at, "Bank Info : %d/%d", &found, &all);
    return {found, all};
}

TEST(BankCheck, MissingNamesAgreeWithThePlayersCount) {
    const std::vector<std::string> song_names = {"piano", "organ", "flute"};
    const struct {
        const char* what;
        std::function<void(ImsFile&, BnkFile&)> change;
        std::vector<std::string> missing;
    } cases[] = {
        {"all there", [](ImsFile&, BnkFile&) {}, {}},
        {"one lacking, case folded",
         [](ImsFile&, BnkFile& b) { b = BnkFile::sorted({"PIANO", "Flute"}); }, {"organ"}},
        {"only the first entry searched",
         [](ImsFile&, BnkFile& b) { b.searched_field = 1; }, {"piano", "organ"}},
        {"unsorted entries",
         [](ImsFile&, BnkFile& b) {
             // organ is in this list and has a record, yet it is expected among the missing: the
             // search relies on the names being in order.
             b.entries = {{"zither", 0}, {"piano", 1}, {"organ", 2}};
             b.records.resize(3);
         },
         {"organ", "flute"}},
        {"a record past the end",
         [](ImsFile&, BnkFile& b) { b.entries[1].record_index = 99; }, {"organ"}},
        {"name list past the end",
         [](ImsFile&, BnkFile& b) { b.name_list_field = 100000; }, {"piano", "organ", "flute"}},
        {"song names cut short",
         [](ImsFile& s, BnkFile& b) {
             // The header claims five names while the file holds three. The two that are not there
             // must not be reported, so piano found leaves organ and flute.
             s.count_field = 5;
             b = BnkFile::sorted({"piano"});
         },
         {"organ", "flute"}},
        {"nine letters count as eight",
         [](ImsFile& s, BnkFile& b) {
             s.names = {"organists"};
             b = BnkFile::sorted({"organist"});
         },
         {}},
        {"a name twice is named once",
         [](ImsFile& s, BnkFile& b) {
             s.names = {"tuba", "piano", "tuba"};
             b = BnkFile::sorted({"piano"});
         },
         {"tuba"}},
    };
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImsFile song;
        song.music = {0xFC};
        song.names = song_names;
        BnkFile bank = BnkFile::sorted(song_names);
        c.change(song, bank);
        put(dir / "s.ims", song.bytes());
        put(dir / "b.bnk", bank.bytes());
        const auto missing = missing_instruments(dir / "s.ims", dir / "b.bnk");
        // Compared as a list, so the order counts too: names come in the song's order, not the
        // bank's sorted one.
        EXPECT_EQ(missing, c.missing);
        // Names listed twice count twice for the program.
        const auto [found, all] = bank_info(dir / "s.ims", dir / "b.bnk");
        // With tuba, piano, tuba the program's difference is 3 - 1 = 2, while the list names tuba
        // once, so the two sizes cannot be compared here.
        if (std::string(c.what) != "a name twice is named once") {
            EXPECT_EQ(all - found, static_cast<int>(missing.size()));
        }
    }
    // Files the program refuses name nothing.
    EXPECT_TRUE(missing_instruments(dir / "none.ims", dir / "b.bnk").empty());
    // The song is there this time, but it is twenty zero bytes. b.bnk is still the one the last
    // case wrote.
    put(dir / "short.ims", Bytes(20, 0));
    EXPECT_TRUE(missing_instruments(dir / "short.ims", dir / "b.bnk").empty());
}

} // namespace
} // namespace host::talvo
