// A Johab Hangul code's three 5-bit sound fields, for the hosts' and tools'
// readers of Johab (the viewer keeps its own tables, pinned to these by a
// test):
//
//   bit 15     1 for a Hangul code
//   bits 14-10 initial: 1 the fill, 2-20 the 19 consonants
//   bits 9-5   medial:  2 the fill, 3-7, 10-15, 18-23, 26-29 the 21 vowels
//   bits 4-0   final:   1 the fill, 2-17 and 19-29 the 27 final consonants
#pragma once

#include <cstdint>

namespace host::johab {

inline constexpr unsigned INITIAL_FILL = 1;
inline constexpr unsigned MEDIAL_FILL = 2;
inline constexpr unsigned FINAL_FILL = 1;

constexpr unsigned initial_field(std::uint16_t code) { return code >> 10 & 0x1F; }
constexpr unsigned medial_field(std::uint16_t code) { return code >> 5 & 0x1F; }
constexpr unsigned final_field(std::uint16_t code) { return code & 0x1F; }

// Which field values name a sound or the fill.
constexpr bool valid_initial(unsigned v) { return v >= 1 && v <= 20; }
constexpr bool valid_medial(unsigned v) {
    return v == 2 || (v >= 3 && v <= 7) || (v >= 10 && v <= 15) || (v >= 18 && v <= 23) ||
           (v >= 26 && v <= 29);
}
constexpr bool valid_final(unsigned v) { return (v >= 1 && v <= 17) || (v >= 19 && v <= 29); }

// A Hangul code: bit 15 and three valid fields (the three fills included).
constexpr bool is_hangul(std::uint16_t code) {
    return (code & 0x8000) != 0 && valid_initial(initial_field(code)) &&
           valid_medial(medial_field(code)) && valid_final(final_field(code));
}

// All three fields the fill: a code that stands for no syllable.
constexpr bool is_fill(std::uint16_t code) {
    return initial_field(code) == INITIAL_FILL && medial_field(code) == MEDIAL_FILL &&
           final_field(code) == FINAL_FILL;
}

} // namespace host::johab
