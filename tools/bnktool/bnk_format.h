// BNK instrument banks: reading, writing, and the name order that the
// player's binary search relies on.
//
// File layout, little-endian:
//   header (28 bytes) at 0
//     0   2  format version, major and minor (not read by the player)
//     2   6  signature "ADLIB-"               (not read by the player)
//     8   2  M, the name-list entries that are searched
//     10  2  name-list entries in all          (not read by the player)
//     12  4  file offset of the name list
//     16  4  file offset of the instrument data list
//     20  8  reserved, zero
//   name entry k (12 bytes) at name-list offset + 12 k
//     0   2  record index in the data list
//     2   1  in-use flag                       (not read by the player)
//     3   9  name, at most 8 characters and a zero byte
//   instrument record r (30 bytes) at data-list offset + 30 r
//     0   2  two bytes the player passes over
//     2  28  Timbre
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/common/bnk_layout.h"
#include "host/common/result.h"
#include "tools/bnktool/timbre.h"

namespace banktools {

using host::Result;
using host::Status;

inline constexpr std::size_t BNK_HEADER_SIZE = host::bnk::HEADER_BYTES;
inline constexpr std::size_t BNK_NAME_ENTRY_SIZE = host::bnk::ENTRY_BYTES;
inline constexpr std::size_t BNK_RECORD_SIZE = host::bnk::RECORD_BYTES;
inline constexpr std::size_t MAX_NAME_LENGTH = 8;

// The player's name order: A..Z fold to a..z, every other byte compares as
// its unsigned value, and a name that ends first sorts first.
int compare_names(const char* a, const char* b);
int compare_names(const std::string& a, const std::string& b);

struct InstrumentRecord {
    std::array<std::uint8_t, 2> head{};
    Timbre timbre;
    bool operator==(const InstrumentRecord&) const = default;
};

// One instrument as the tools build banks from it.
struct BankInstrument {
    std::string name;
    InstrumentRecord record;
};

struct BnkNameEntry {
    std::uint16_t record_index = 0;
    std::uint8_t flag = 0;
    std::string name;
};

// A bank as read from a file, with every field the file holds.
struct BnkFile {
    std::array<std::uint8_t, BNK_HEADER_SIZE> header{};
    std::uint16_t entry_count = 0; // M
    std::uint16_t entries_total = 0;
    std::uint32_t name_list_offset = 0;
    std::uint32_t data_offset = 0;
    std::size_t file_size = 0;
    std::vector<BnkNameEntry> entries; // the first M entries
    // Records by index, for every index an entry names; absent ones stay empty.
    std::vector<std::optional<InstrumentRecord>> records;

    const InstrumentRecord& record_of(const BnkNameEntry& e) const { return *records[e.record_index]; }
};

// Checks every offset, name and record index against the file size.
Result<BnkFile> read_bnk(std::span<const std::uint8_t> bytes);

// Records are kept in the given order; the name list is sorted by
// compare_names. Names must be 1..8 bytes without a zero byte and distinct
// under compare_names.
Result<std::vector<std::uint8_t>> write_bnk(const std::vector<BankInstrument>& instruments);

// The player's lookup: a binary search over the first M entries.
std::optional<std::uint16_t> search_bank(const BnkFile& bank, const std::string& name);

// Names of the list that the search does not find at their own entry.
std::vector<std::string> names_missed_by_search(const BnkFile& bank);

// Adjacent entries out of compare_names order (index of the later one).
std::vector<std::size_t> unsorted_entries(const BnkFile& bank);

// Why a name cannot go into a bank, or empty when it can.
std::string check_instrument_name(const std::string& name);

} // namespace banktools
