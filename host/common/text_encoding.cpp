#include "host/common/text_encoding.h"

#include <cstdint>

#include "host/common/johab_code.h"
#include "host/common/utf8.h"

namespace host {

namespace {

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

bool in(std::uint8_t b, std::uint8_t low, std::uint8_t high) {
    return b >= low && b <= high;
}

} // namespace

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_utf8(bytes, i);
        if (step.kind != Utf8Step::Kind::character) return false;
        i += step.length;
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
            const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
            valid = (in(trail, 0x41, 0x7E) || in(trail, 0x81, 0xFE)) && johab::is_hangul(code);
            if (valid && !johab::is_fill(code)) ++check.hangul_codes;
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
