// The BNK instrument bank as the player reads it, for the host's and the
// tools' readers (the player keeps its own, pinned to this one by a test):
//
//   header, 28 bytes      8  u16  entries searched (M)
//                         10  u16  entries in all
//                         12  u32  offset of the name list
//                         16  u32  offset of the record list
//   name entry, 12 bytes   0  u16  record index
//                          2  u8   flag
//                          3  9 bytes: the name, zero-terminated
//   record, 30 bytes       0  2 bytes head, then 28 bytes of timbre
//
// A song's instrument is found by a binary search of the first M entries,
// the names compared with A-Z folded to a-z and every other byte unsigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host::bnk {

inline constexpr std::size_t HEADER_BYTES = 28;
inline constexpr std::size_t SEARCHED_OFFSET = 8;
inline constexpr std::size_t ENTRY_TOTAL_OFFSET = 10;
inline constexpr std::size_t NAME_LIST_OFFSET = 12;
inline constexpr std::size_t RECORD_LIST_OFFSET = 16;
inline constexpr std::size_t ENTRY_BYTES = 12;
inline constexpr std::size_t ENTRY_RECORD_OFFSET = 0;
inline constexpr std::size_t ENTRY_FLAG_OFFSET = 2;
inline constexpr std::size_t ENTRY_NAME_OFFSET = 3;
inline constexpr std::size_t NAME_BYTES = 9;
inline constexpr std::size_t RECORD_BYTES = 30;

inline constexpr unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

// The player's order of names: <0, 0 or >0. A name ends at its end or at a
// zero byte, and one that ends first sorts first.
inline constexpr int compare_names(std::string_view a, std::string_view b) {
    for (std::size_t i = 0;; ++i) {
        const int ca = i < a.size() ? fold(static_cast<unsigned char>(a[i])) : 0;
        const int cb = i < b.size() ? fold(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// The player's binary search over count entries: the index of the entry
// whose name matches, or none. name_at(i) gives entry i's name, or none
// when it cannot be read (the search then ends, not found).
template <typename NameAt>
std::optional<std::size_t> search(std::size_t count, std::string_view name, NameAt name_at) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::optional<std::string_view> entry = name_at(mid);
        if (!entry) return std::nullopt;
        const int order = compare_names(name, *entry);
        if (order == 0) return mid;
        if (order < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return std::nullopt;
}

} // namespace host::bnk
