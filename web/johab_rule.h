// How Johab codes read as Unicode, by rule: the Hangul syllables from their
// three sound fields, the symbols and Hanja (the rows of KS X 1001, two to
// a lead byte) through the CP949 code of the same character. The table
// generator checks the rule against iconv for every code and writes down
// only the codes iconv reads otherwise (the jamo alone, 5Ch as the won
// sign), so that the page carries a few hundred of them, not 17,000.
#pragma once

#include <cstdint>

#include "host/common/johab_code.h"

namespace web {

// The EUC-KR code of a Johab symbol or Hanja code; 0 for none.
constexpr std::uint16_t johab_to_ks(std::uint16_t code) {
    const unsigned lead = code >> 8, trail = code & 0xFF;
    unsigned row = 0;
    if (lead >= 0xD9 && lead <= 0xDE) row = 0x21 + (lead - 0xD9) * 2;
    else if (lead >= 0xE0 && lead <= 0xF9) row = 0x4A + (lead - 0xE0) * 2;
    else return 0;
    unsigned column = 0;
    if (trail >= 0x31 && trail <= 0x7E) {
        column = trail - 0x31 + 0x21;
    } else if (trail >= 0x91 && trail <= 0xA0) {
        column = trail - 0x91 + 0x6F;
    } else if (trail >= 0xA1 && trail <= 0xFE) {
        ++row;
        column = trail - 0xA1 + 0x21;
    } else {
        return 0;
    }
    return static_cast<std::uint16_t>((row | 0x80) << 8 | (column | 0x80));
}

// The code point of a Johab syllable (an initial, a vowel, a final or the
// final's fill); 0 for any other code.
constexpr std::uint32_t johab_syllable(std::uint16_t code) {
    using namespace host::johab;
    if (!is_hangul(code)) return 0;
    const unsigned initial = initial_field(code), medial = medial_field(code),
                   final = final_field(code);
    if (initial == INITIAL_FILL || medial == MEDIAL_FILL) return 0;
    // The vowels come in runs from 3, 10, 18 and 26, two values apart.
    const unsigned vowel = (medial - 3) - 2 * ((medial - 2) / 8);
    const unsigned consonant = final - 1 - (final >= 19 ? 1 : 0);
    return 0xAC00 + ((initial - 2) * 21 + vowel) * 28 + consonant;
}

// The rule's code point for a Johab code (below 80h a byte, else lead and
// trail); cp949(lead, trail) gives a CP949 code's, 0 for none.
template <typename Cp949>
constexpr std::uint32_t johab_rule(std::uint16_t code, const Cp949& cp949) {
    if (code < 0x80) return code;
    if (const std::uint32_t syllable = johab_syllable(code)) return syllable;
    if (const std::uint16_t ks = johab_to_ks(code)) return cp949(ks >> 8, ks & 0xFF);
    return 0;
}

} // namespace web
