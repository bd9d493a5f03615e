// The BNK loader: name order, the binary search through the file, and
// banks that point outside themselves.
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

using player::song;

TEST(CompareNames, FoldsOnlyAToZAndComparesUnsignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"piano", "piano", 0},
        {"PiAnO", "pIaNo", 0},
        {"a", "b", -1},
        {"b", "A", 1},
        {"ab", "abc", -'c'},
        {"", "", 0},
        {"_", "a", 0x5F - 0x61},   // 0x5B..0x60 sort before every letter
        {"Z", "[", 'z' - '['},     // upper-case letters are compared folded
        {"\xC0", "z", 0xC0 - 'z'}, // bytes of 0x80 and above after all ASCII
        {"\xFF", "", 255},
        {"", "\xFF", -255},
        {"\xC0", "\xE0", -0x20},   // no folding above 0x7F
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(player::compare_names(c.a, c.b), c.result);
    }
}

class Bank : public PlayerTest {
protected:
    // Loads a song of the given instrument names against a bank.
    int look_up(const std::vector<std::string>& names, const BnkFile& bank) {
        ImsFile ims;
        ims.names = names;
        EXPECT_EQ(player::load_song(put_file("SONG.IMS", ims.bytes()).c_str()),
                  player::SONG_LOADED);
        return player::load_bank(put_file("BANK.BNK", bank.bytes()).c_str(),
                                 song.instrument_count, &song.found_count, song.instruments,
                                 song.timbres);
    }
    std::vector<int> found_flags() const {
        std::vector<int> out;
        for (std::int32_t i = 0; i < song.instrument_count; ++i)
            out.push_back(song.instruments[i].found);
        return out;
    }
};

TEST_F(Bank, FindsEveryNameOfASortedBankAndCopiesItsRecord) {
    const std::vector<std::string> bank_names = {"bass",  "brass", "celesta", "drum", "flute",
                                                 "guitar", "organ", "piano",  "sax",  "strings",
                                                 "tuba",  "violin", "x_ray"};
    BnkFile bank = BnkFile::sorted(bank_names);
    // Each song name, in its own case, against the record the bank gives it.
    std::vector<std::string> song_names = {"PIANO", "x_ray", "Bass", "harp", "violin", "piano"};
    ASSERT_EQ(look_up(song_names, bank), player::BANK_LOADED);
    EXPECT_EQ(found_flags(), (std::vector<int>{1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(song.found_count, 5); // the same name twice counts twice
    auto record_of = [&](const std::string& name) {
        for (std::size_t i = 0; i < bank_names.size(); ++i)
            if (bank_names[i] == name) return test_record(static_cast<std::uint8_t>(i));
        return player::InstrumentRecord{};
    };
    EXPECT_EQ(song.timbres[0], record_of("piano"));
    EXPECT_EQ(song.timbres[1], record_of("x_ray"));
    EXPECT_EQ(song.timbres[2], record_of("bass"));
    EXPECT_EQ(song.timbres[4], record_of("violin"));
    EXPECT_EQ(song.timbres[5], record_of("piano"));
    EXPECT_EQ(m.dos().open_file_count(), 0u);
}

TEST_F(Bank, OnlyTheSearchedEntriesInTheirOrderAreFound) {
    // Only the first M entries are searched.
    BnkFile bank = BnkFile::sorted({"bass", "drum", "organ", "piano"});
    bank.searched_field = 2;
    ASSERT_EQ(look_up({"bass", "drum", "organ", "piano"}, bank), player::BANK_LOADED);
    EXPECT_EQ(found_flags(), (std::vector<int>{1, 1, 0, 0}));

    // A bank sorted with letters folded to upper case puts "A_B" after
    // "AAB"; the search for AAB then turns the wrong way.
    BnkFile upper;
    upper.entries = {{"AAB", 0}, {"A_B", 1}, {"B", 2}};
    upper.records = {test_record(0), test_record(1), test_record(2)};
    ASSERT_EQ(look_up({"AAB", "A_B", "B"}, upper), player::BANK_LOADED);
    EXPECT_EQ(found_flags(), (std::vector<int>{0, 1, 1}));

    BnkFile empty = BnkFile::sorted({"piano"});
    empty.searched_field = 0;
    ASSERT_EQ(look_up({"piano"}, empty), player::BANK_LOADED);
    EXPECT_EQ(song.found_count, 0);
}

TEST_F(Bank, MissingBankClearsTheCount) {
    ImsFile ims;
    ims.names = {"piano"};
    ASSERT_EQ(player::load_song(put_file("SONG.IMS", ims.bytes()).c_str()), player::SONG_LOADED);
    song.found_count = 7;
    EXPECT_EQ(player::load_bank("C:\\NONE.BNK", song.instrument_count, &song.found_count,
                                song.instruments, song.timbres),
              player::BANK_NOT_FOUND);
    EXPECT_EQ(song.found_count, 0);
}

// Banks whose offsets and indexes lead outside the file: those lookups fail
// and the rest of the bank still serves.
TEST_F(Bank, PointersOutsideTheBankFindNothingThere) {
    struct Case {
        const char* what;
        BnkFile bank;
        std::vector<int> flags;
    };
    auto sorted = [](auto change) {
        BnkFile b = BnkFile::sorted({"bass", "organ", "piano"});
        change(b);
        return b;
    };
    const std::vector<Case> cases = {
        {"record index past the data list",
         sorted([](BnkFile& b) { b.entries[1].record_index = 3; }), {1, 0, 1}},
        {"record index far past the end",
         sorted([](BnkFile& b) { b.entries[2].record_index = 0xFFFF; }), {1, 1, 0}},
        {"name list past the end", sorted([](BnkFile& b) { b.name_list_field = 5000; }), {0, 0, 0}},
        {"name list far out", sorted([](BnkFile& b) { b.name_list_field = 0xFFFFFFF0; }),
         {0, 0, 0}},
        {"data list far out", sorted([](BnkFile& b) { b.data_list_field = 0xFFFFFFF0; }),
         {0, 0, 0}},
        {"more entries searched than present", sorted([](BnkFile& b) { b.searched_field = 60000; }),
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player::reset_program_image();
        ASSERT_EQ(look_up({"bass", "organ", "piano"}, c.bank), player::BANK_LOADED);
        EXPECT_EQ(found_flags(), c.flags);
        std::int32_t count = 0;
        for (int f : c.flags) count += f;
        EXPECT_EQ(song.found_count, count);
    }
}

TEST_F(Bank, ShortBankAndUnterminatedNames) {
    ASSERT_EQ(look_up({"piano"}, BnkFile{}), player::BANK_LOADED);
    player::reset_program_image();
    put_file("TINY.BNK", Bytes{1, 2, 3});
    ImsFile ims;
    ims.names = {"piano"};
    ASSERT_EQ(player::load_song(put_file("SONG.IMS", ims.bytes()).c_str()), player::SONG_LOADED);
    EXPECT_EQ(player::load_bank("C:\\TINY.BNK", song.instrument_count, &song.found_count,
                                song.instruments, song.timbres),
              player::BANK_LOADED);
    EXPECT_EQ(song.found_count, 0);

    // Nine characters on both sides: the ninth is dropped on both.
    player::reset_program_image();
    BnkFile bank = BnkFile::sorted({"ABCDEFGHI", "ABCDEFGHZ"});
    ASSERT_EQ(look_up({"abcdefghX"}, bank), player::BANK_LOADED);
    EXPECT_EQ(song.found_count, 1);
}

} // namespace
} // namespace playertest
