// The page's conversion tables to Johab, generated at build time from the
// build machine's iconv by make-johab-tables (web/native/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace web {

struct CodePair {
    std::uint16_t unicode;
    std::uint16_t johab; // below 100h: one byte
};

inline constexpr std::size_t JOHAB_VALID_BYTES = 256 * 256 / 8;
inline constexpr std::uint8_t CP949_FIRST_LEAD = 0x81, CP949_LAST_LEAD = 0xFE;
inline constexpr std::uint8_t CP949_FIRST_TRAIL = 0x41, CP949_LAST_TRAIL = 0xFE;
inline constexpr std::size_t CP949_LEADS = CP949_LAST_LEAD - CP949_FIRST_LEAD + 1;
inline constexpr std::size_t CP949_TRAILS = CP949_LAST_TRAIL - CP949_FIRST_TRAIL + 1;

// Bit (code & 7) of byte (code >> 3): iconv decodes the double-byte code.
extern const std::array<std::uint8_t, JOHAB_VALID_BYTES> JOHAB_VALID;
// Every BMP character past ASCII that Johab holds, in code point order.
std::span<const CodePair> unicode_to_johab();
// The Johab codes iconv reads otherwise than johab_rule.h's rule, in Johab
// code order (unicode 0: iconv does not read the code).
std::span<const CodePair> johab_exceptions();
// The code point of each double-byte CP949 code; 0 for none.
extern const std::array<std::uint16_t, CP949_LEADS * CP949_TRAILS> CP949_TO_UNICODE;

} // namespace web
