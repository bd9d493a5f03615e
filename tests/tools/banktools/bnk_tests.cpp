#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/timbre_text.h"

namespace {

using namespace banktools;

// An instrument whose 30 record bytes are all different, seeded by n.
BankInstrument distinct_instrument(const std::string& name, std::uint8_t n) {
    std::uint8_t bytes[TIMBRE_SIZE];
    for (std::size_t i = 0; i < TIMBRE_SIZE; ++i) bytes[i] = static_cast<std::uint8_t>(n * 31 + i * 7 + 1);
    BankInstrument in;
    in.name = name;
    in.record.head = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(0xF0 | n)};
    in.record.timbre = timbre_from_bytes(bytes);
    return in;
}

// The same with every field cut into its register field, as text input needs.
BankInstrument distinct_instrument_in_range(const std::string& name, std::uint8_t n) {
    BankInstrument in = distinct_instrument(name, n);
    Timbre& t = in.record.timbre;
    for (OperatorFields* op : {&t.modulator, &t.carrier})
        for (const OperatorField& f : OPERATOR_FIELDS) op->*f.member %= f.max + 1;
    t.modulator_wave %= WAVE_MAX + 1;
    t.carrier_wave %= WAVE_MAX + 1;
    return in;
}

TEST(CompareNames, FoldsOnlyTheLettersToLowerCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"piano", "PIANO", 0},    // A..Z and a..z match
        {"Piano1", "piano1", 0},
        {"a", "ab", -1},          // the shorter name first
        {"ab", "a", 1},
        {"_", "a", -1},           // 0x5F before every letter, in either case
        {"_", "A", -1},
        {"[", "z", -1},
        {"Zed", "apple", 1},
        {"\x80", "z", 1},         // high bytes after ASCII, not taken as signed
        {"\xFF", "\x80", 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        int r = compare_names(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
    EXPECT_EQ(compare_names("\xFF", ""), 255);
    EXPECT_EQ(compare_names("a", "_"), 0x61 - 0x5F);
}

TEST(BnkWrite, ReadBackGivesEveryFieldAndEveryNameIsFound) {
    // Names that differ in case, length and in the bytes between Z and a.
    const std::vector<std::string> names = {"b", "A_", "ab", "AAB", "_z", "\x81x", "Ab1", "B[", "a"};
    std::vector<BankInstrument> instruments;
    for (std::size_t i = 0; i < names.size(); ++i)
        instruments.push_back(distinct_instrument(names[i], static_cast<std::uint8_t>(i)));

    auto bytes = write_bnk(instruments);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes.value().size(), 28 + 12 * names.size() + 30 * names.size());
    auto read = read_bnk(bytes.value());
    ASSERT_TRUE(read.ok()) << read.error();
    const BnkFile& bank = read.value();

    EXPECT_EQ(bank.entry_count, names.size());
    EXPECT_EQ(bank.entries_total, names.size());
    EXPECT_EQ(bank.name_list_offset, 28u);
    EXPECT_EQ(bank.data_offset, 28u + 12 * names.size());
    EXPECT_EQ(0, std::memcmp(bank.header.data() + 2, "ADLIB-", 6));

    // The order compare_names gives, spelled out.
    std::vector<std::string> listed;
    for (const BnkNameEntry& e : bank.entries) listed.push_back(e.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"_z", "a", "A_", "AAB", "ab", "Ab1", "b", "B[", "\x81x"}));
    EXPECT_TRUE(unsorted_entries(bank).empty());
    EXPECT_TRUE(names_missed_by_search(bank).empty());

    // Records stay in input order; every field comes back.
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto record = search_bank(bank, names[i]);
        ASSERT_TRUE(record.has_value()) << names[i];
        EXPECT_EQ(*record, i);
        EXPECT_EQ(bank.records[*record].value(), instruments[i].record) << names[i];
    }
    // The search ignores case, as the player's does.
    EXPECT_EQ(search_bank(bank, "aab"), std::optional<std::uint16_t>(3));
    EXPECT_FALSE(search_bank(bank, "c").has_value());
}

TEST(BnkWrite, RefusesNamesThePlayerCannotTellApartOrHold) {
    struct Case {
        std::vector<std::string> names;
        const char* message;
    };
    const Case cases[] = {
        {{"Piano", "PIANO"}, "the same to the player's search"},
        {{"NINECHARS"}, "longer than 8 characters"},
        {{""}, "empty instrument name"},
        {{std::string("a\0b", 3)}, "zero byte"},
    };
    for (const Case& c : cases) {
        std::vector<BankInstrument> in;
        for (const std::string& n : c.names) in.push_back(distinct_instrument(n, 1));
        auto bytes = write_bnk(in);
        ASSERT_FALSE(bytes.ok());
        EXPECT_NE(bytes.error().find(c.message), std::string::npos) << bytes.error();
    }
}

TEST(BnkWrite, EmptyBankHasAnEmptySearch) {
    auto bytes = write_bnk({});
    ASSERT_TRUE(bytes.ok());
    auto read = read_bnk(bytes.value());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().entry_count, 0);
    EXPECT_FALSE(search_bank(read.value(), "a").has_value());
}

// A bank written by hand: header, entries, then records.
std::vector<std::uint8_t> hand_bank(const std::vector<std::pair<std::string, std::uint16_t>>& entries,
                                    std::size_t records) {
    std::vector<std::uint8_t> b(28 + 12 * entries.size() + 30 * records, 0);
    b[8] = static_cast<std::uint8_t>(entries.size());
    b[12] = 28;
    std::uint32_t data = static_cast<std::uint32_t>(28 + 12 * entries.size());
    b[16] = static_cast<std::uint8_t>(data);
    b[17] = static_cast<std::uint8_t>(data >> 8);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::uint8_t* e = b.data() + 28 + 12 * k;
        e[0] = static_cast<std::uint8_t>(entries[k].second);
        std::memcpy(e + 3, entries[k].first.data(), std::min<std::size_t>(entries[k].first.size(), 9));
    }
    return b;
}

TEST(BnkRead, ListSortedWithUpperCaseFoldingLosesNames) {
    // Sorted as if letters folded to upper case: '_' (0x5F) after 'A' (0x41).
    auto bytes = hand_bank({{"AAB", 0}, {"A_B", 1}, {"B", 2}}, 3);
    auto read = read_bnk(bytes);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(unsorted_entries(read.value()), std::vector<std::size_t>{1});
    EXPECT_EQ(names_missed_by_search(read.value()), std::vector<std::string>{"AAB"});
}

TEST(BnkRead, BrokenBanksGetOneMessage) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    auto past_end = hand_bank({{"A", 0}, {"B", 5}}, 2);
    auto unterminated = hand_bank({{"ABCDEFGHI", 0}}, 1);
    auto list_past_end = hand_bank({{"A", 0}}, 1);
    list_past_end[8] = 200;
    auto huge_offset = hand_bank({{"A", 0}}, 1);
    huge_offset[15] = 0xFF;
    const Case cases[] = {
        {"short header", std::vector<std::uint8_t>(27, 0), "too short for a BNK header"},
        {"record past end", past_end, "names record 5, which lies past the end"},
        {"name without zero", unterminated, "no zero byte"},
        {"name list past end", list_past_end, "runs past the end of the file"},
        {"name list offset beyond 4 GB", huge_offset, "runs past the end of the file"},
    };
    for (const Case& c : cases) {
        auto read = read_bnk(c.bytes);
        ASSERT_FALSE(read.ok()) << c.what;
        EXPECT_NE(read.error().find(c.message), std::string::npos) << c.what << ": " << read.error();
    }
}

TEST(TimbreText, FormattedInstrumentsParseBackToTheSameRecords) {
    std::vector<BankInstrument> instruments = {
        distinct_instrument_in_range("PIANO1", 1),
        distinct_instrument_in_range("two word", 2),
        distinct_instrument_in_range("q\"#\\", 3),
        distinct_instrument_in_range("\x81\x01z", 4),
    };
    instruments[0].record.head = {0, 0}; // head line left out when zero
    std::string text = "# a bank\n";
    for (const auto& in : instruments) text += format_instrument(in, "a comment", true) + "\n";
    auto parsed = parse_timbre_text(text, "t.txt");
    ASSERT_TRUE(parsed.ok()) << parsed.error() << "\n" << text;
    ASSERT_EQ(parsed.value().size(), instruments.size());
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        EXPECT_EQ(parsed.value()[i].name, instruments[i].name);
        EXPECT_EQ(parsed.value()[i].record, instruments[i].record) << instruments[i].name;
    }
    EXPECT_EQ(text.find("head 0 0"), std::string::npos);
}

TEST(TimbreText, AcceptsFieldsInAnyOrderAndHexValues) {
    const char* text =
        "instrument Bell\n"
        "  carrier wave 1 fm 0 ksr 0 vib 0 am 0 tl 0 rr 4 dr 2 eg 0 sl 7 ar 15 fb 0 mult 0x0A ksl 0\n"
        "  modulator ksl 1 mult 1 fb 3 ar 15 sl 5 eg 0 dr 1 rr 3 tl 15 am 0 vib 0 ksr 0 fm 1 wave 0 # c\n";
    auto parsed = parse_timbre_text(text, "bell.txt");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Timbre& t = parsed.value()[0].record.timbre;
    EXPECT_EQ(t.carrier.mult, 10);
    EXPECT_EQ(t.carrier_wave, 1);
    EXPECT_EQ(t.modulator.fb, 3);
    EXPECT_EQ(t.modulator.tl, 15);
}

// Each field takes what its register bits hold and nothing more: the
// largest value goes through, the next is refused with field, value and range.
TEST(TimbreText, ValuesOutsideTheirRegisterFieldAreRefused) {
    const std::string car = "  carrier ksl 0 mult 1 fb 1 ar 15 sl 7 eg 0 dr 2 rr 4 tl 0 am 0 vib 0 ksr 1 fm 0 wave 0\n";
    auto modulator_with = [](const std::string& field, const std::string& value) {
        std::string line = "  modulator";
        for (const OperatorField& f : OPERATOR_FIELDS)
            line.append(" ").append(f.name).append(" ").append(f.name == field ? value : "0");
        return line.append(" wave ").append(field == "wave" ? value : "0").append("\n");
    };
    struct Case {
        const char* field;
        const char* largest;
        const char* refused;
        const char* message;
    };
    const Case cases[] = {
        {"ksl", "3", "4", "modulator ksl 4 does not fit its register field (40h bits 7-6): 0 to 3"},
        {"ksl", "3", "9", "modulator ksl 9 does not fit its register field (40h bits 7-6): 0 to 3"},
        {"mult", "15", "16", "modulator mult 16 does not fit its register field (20h bits 3-0): 0 to 15"},
        {"fb", "7", "8", "modulator fb 8 does not fit its register field (C0h bits 3-1): 0 to 7"},
        {"ar", "15", "99", "modulator ar 99 does not fit its register field (60h bits 7-4): 0 to 15"},
        {"sl", "15", "0x10", "modulator sl 16 does not fit its register field (80h bits 7-4): 0 to 15"},
        {"eg", "1", "2", "modulator eg 2 does not fit its register field (20h bit 5): 0 to 1"},
        {"dr", "15", "255", "modulator dr 255 does not fit its register field (60h bits 3-0): 0 to 15"},
        {"rr", "15", "16", "modulator rr 16 does not fit its register field (80h bits 3-0): 0 to 15"},
        {"tl", "63", "64", "modulator tl 64 does not fit its register field (40h bits 5-0): 0 to 63"},
        {"am", "1", "2", "modulator am 2 does not fit its register field (20h bit 7): 0 to 1"},
        {"vib", "1", "2", "modulator vib 2 does not fit its register field (20h bit 6): 0 to 1"},
        {"ksr", "1", "2", "modulator ksr 2 does not fit its register field (20h bit 4): 0 to 1"},
        {"fm", "1", "2", "modulator fm 2 does not fit its register field (C0h bit 0, inverted): 0 to 1"},
        {"wave", "3", "4", "modulator wave 4 does not fit its register field (E0h bits 1-0): 0 to 3"},
    };
    for (const Case& c : cases) {
        auto largest = parse_timbre_text("instrument A\n" + modulator_with(c.field, c.largest) + car, "x.txt");
        EXPECT_TRUE(largest.ok()) << c.field << ": " << largest.error();
        auto refused = parse_timbre_text("instrument A\n" + modulator_with(c.field, c.refused) + car, "x.txt");
        ASSERT_FALSE(refused.ok()) << c.field;
        EXPECT_EQ(refused.error(), std::string("x.txt:2: ") + c.message);
    }
    // The carrier's fields have the same bounds.
    auto carrier = parse_timbre_text("instrument A\n" + modulator_with("", "") +
                                         "  carrier ksl 0 mult 1 fb 1 ar 16 sl 7 eg 0 dr 2 rr 4 tl 0 am 0 vib 0 ksr 1 fm 0 wave 0\n",
                                     "x.txt");
    ASSERT_FALSE(carrier.ok());
    EXPECT_EQ(carrier.error(), "x.txt:3: carrier ar 16 does not fit its register field (60h bits 7-4): 0 to 15");
}

TEST(TimbreText, MistakesNameTheLine) {
    const std::string mod = "  modulator ksl 1 mult 1 fb 3 ar 15 sl 5 eg 0 dr 1 rr 3 tl 15 am 0 vib 0 ksr 0 fm 1 wave 0\n";
    const std::string car = "  carrier ksl 0 mult 1 fb 1 ar 15 sl 7 eg 0 dr 2 rr 4 tl 0 am 0 vib 0 ksr 1 fm 0 wave 0\n";
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"modulator ksl 1\n", "x.txt:1: \"modulator\" before the first instrument line"},
        {"instrument A\n" + mod, "x.txt:1: instrument A has no carrier line"},
        {"instrument A\n" + mod + mod, "x.txt:3: second modulator line"},
        {"instrument A\n  carrier ksl 0 mult 1\n", "x.txt:2: carrier lacks field fb"},
        {"instrument A\n  carrier ksx 0\n", "x.txt:2: unknown field \"ksx\""},
        {"instrument A\n  carrier ksl 256\n", "x.txt:2: ksl: not a byte (0..255): 256"},
        {"instrument A\n  carrier ksl 1 ksl 1\n", "x.txt:2: field ksl given twice"},
        {"instrument A\n  carrier ksl\n", "x.txt:2: fields come in pairs"},
        {"instrument \"A\n", "x.txt:1: unterminated or bad quoted name"},
        {"instrument TOOLONGNAME\n", "x.txt:1: instrument name \"TOOLONGNAME\" is longer than 8"},
        {"instrument A\n" + mod + car + "  head 1\n", "x.txt:4: expected: head BYTE BYTE"},
        {"instrument A\n" + mod + car + "  volume 3\n", "x.txt:4: unknown line \"volume\""},
        {"# nothing\n", "x.txt: no instrument in the file"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_timbre_text(c.text, "x.txt");
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_NE(parsed.error().find(c.message), std::string::npos) << parsed.error();
    }
}

} // namespace
