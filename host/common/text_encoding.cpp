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

// How a text reads as UTF-8: characters beyond ASCII, bytes that start no
// character (each counted once), and whether it ends inside one.
struct Utf8Scan {
    std::size_t multibyte = 0;
    std::size_t invalid = 0;
    bool cut_at_end = false;
};

Utf8Scan scan_utf8(std::string_view bytes) {
    Utf8Scan scan;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_utf8(bytes, i);
        switch (step.kind) {
        case Utf8Step::Kind::character:
            if (step.length > 1) ++scan.multibyte;
            break;
        case Utf8Step::Kind::cut: scan.cut_at_end = true; break;
        case Utf8Step::Kind::invalid: ++scan.invalid; break;
        }
        i += step.length;
    }
    return scan;
}

} // namespace

bool is_utf8(std::string_view bytes) {
    const Utf8Scan scan = scan_utf8(bytes);
    return scan.invalid == 0 && !scan.cut_at_end;
}

bool is_mostly_utf8(std::string_view bytes) {
    const Utf8Scan scan = scan_utf8(bytes);
    return scan.multibyte > scan.invalid && scan.invalid * 1000 <= bytes.size();
}

std::optional<Utf16Text> utf8_of_utf16(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const std::uint8_t b0 = byte_at(bytes, 0), b1 = byte_at(bytes, 1);
    const bool little = b0 == 0xFF && b1 == 0xFE;
    if (!little && !(b0 == 0xFE && b1 == 0xFF)) return std::nullopt;
    Utf16Text text;
    const auto unit = [&](std::size_t at) -> std::uint32_t {
        const std::uint32_t lo = byte_at(bytes, at + (little ? 0 : 1));
        const std::uint32_t hi = byte_at(bytes, at + (little ? 1 : 0));
        return hi << 8 | lo;
    };
    const auto put = [&text](std::uint32_t c) { append_utf8(text.utf8, c); };
    std::size_t at = 2;
    for (; at + 1 < bytes.size(); at += 2) {
        const std::uint32_t u = unit(at);
        if (u >= 0xD800 && u < 0xDC00 && at + 3 < bytes.size()) {
            const std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) {
            put('?');
            ++text.invalid;
        } else {
            put(u);
        }
    }
    if (at < bytes.size()) {
        put('?'); // half a unit at the end
        ++text.invalid;
    }
    return text;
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
    if (is_utf8(bytes) || is_mostly_utf8(bytes)) return DetectedEncoding::utf8;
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
