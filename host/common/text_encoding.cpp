#include "host/common/text_encoding.h"

#include <cstdint>

namespace host {

namespace {

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

bool in(std::uint8_t b, std::uint8_t low, std::uint8_t high) {
    return b >= low && b <= high;
}

// Johab's five-bit sound fields: which values name a sound (or the fill).
// Initial 1 is the fill, 2-20 the 19 consonants.
constexpr bool johab_initial(unsigned v) {
    return v >= 1 && v <= 20;
}
// Medial 2 is the fill; 3-7, 10-15, 18-23, 26-29 the 21 vowels.
constexpr bool johab_medial(unsigned v) {
    return v == 2 || (v >= 3 && v <= 7) || (v >= 10 && v <= 15) || (v >= 18 && v <= 23) ||
           (v >= 26 && v <= 29);
}
// Final 1 is the fill; 2-17 and 19-29 the 27 final consonants.
constexpr bool johab_final(unsigned v) {
    return (v >= 1 && v <= 17) || (v >= 19 && v <= 29);
}

constexpr unsigned INITIAL_FILL = 1;
constexpr unsigned MEDIAL_FILL = 2;
constexpr unsigned FINAL_FILL = 1;

} // namespace

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = byte_at(bytes, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t second_low = 0x80, second_high = 0xBF;
        if (in(b, 0xC2, 0xDF)) {
            length = 2;
        } else if (in(b, 0xE0, 0xEF)) {
            length = 3;
            if (b == 0xE0) second_low = 0xA0;  // shortest form
            if (b == 0xED) second_high = 0x9F; // no surrogates
        } else if (in(b, 0xF0, 0xF4)) {
            length = 4;
            if (b == 0xF0) second_low = 0x90;
            if (b == 0xF4) second_high = 0x8F; // nothing past U+10FFFF
        } else {
            return false;
        }
        if (bytes.size() - i < length) return false;
        if (!in(byte_at(bytes, i + 1), second_low, second_high)) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (!in(byte_at(bytes, i + k), 0x80, 0xBF)) return false;
        i += length;
    }
    return true;
}

JohabCheck check_johab(std::string_view bytes) {
    JohabCheck check;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = byte_at(bytes, i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 == bytes.size()) return {false, check.hangul_codes};
        const std::uint8_t trail = byte_at(bytes, i + 1);
        bool valid = false;
        if (in(lead, 0x84, 0xD3)) {
            const unsigned code = static_cast<unsigned>(lead) << 8 | trail;
            const unsigned initial = code >> 10 & 31, medial = code >> 5 & 31, final = code & 31;
            valid = (in(trail, 0x41, 0x7E) || in(trail, 0x81, 0xFE)) && johab_initial(initial) &&
                    johab_medial(medial) && johab_final(final);
            if (valid && !(initial == INITIAL_FILL && medial == MEDIAL_FILL && final == FINAL_FILL))
                ++check.hangul_codes;
        } else if (lead == 0xD4) {
            valid = in(trail, 0x81, 0xFE);
        } else if (in(lead, 0xD9, 0xDE) || in(lead, 0xE0, 0xF9)) {
            valid = in(trail, 0x31, 0x7E) || in(trail, 0x91, 0xFE);
        }
        if (!valid) return {false, check.hangul_codes};
        i += 2;
    }
    return check;
}

bool is_cp949(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = byte_at(bytes, i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (!in(lead, 0x81, 0xFE) || i + 1 == bytes.size()) return false;
        const std::uint8_t trail = byte_at(bytes, i + 1);
        // KS X 1001 rows (A1h-FEh) have trails A1h-FEh; the extension's
        // Hangul sits below them, with ASCII letters as trails too.
        const bool ks_x_1001 = in(lead, 0xA1, 0xFE) && in(trail, 0xA1, 0xFE);
        const bool extension = lead <= 0xC6 && (in(trail, 0x41, 0x5A) || in(trail, 0x61, 0x7A) ||
                                                in(trail, 0x81, 0xFE));
        if (!ks_x_1001 && !extension) return false;
        i += 2;
    }
    return true;
}

DetectedEncoding detect_korean_encoding(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
    if (ascii) return DetectedEncoding::ascii;
    if (is_utf8(bytes)) return DetectedEncoding::utf8;
    const JohabCheck johab = check_johab(bytes);
    if (johab.valid && johab.hangul_codes > 0) return DetectedEncoding::johab;
    if (is_cp949(bytes)) return DetectedEncoding::euc_kr;
    return DetectedEncoding::unknown;
}

const char* encoding_name(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8:
        return "UTF-8";
    case TextEncoding::euc_kr:
        return "EUC-KR";
    case TextEncoding::johab:
        break;
    }
    return "Johab";
}

} // namespace host
