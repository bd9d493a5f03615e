// UTF-8 as RFC 3629 has it (shortest forms, no surrogates, nothing past
// U+10FFFF), one code point at a time both ways, for the text fields of
// file formats (GD3 tags, Vorbis comments) and the texts hosts and tools
// read: one decoder, whose callers choose what a fault becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Appends cp (at most U+10FFFF, no surrogate) as UTF-8.
inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One step of decoding: a character and the bytes it took; a byte that
// starts no character or whose sequence goes wrong (length 1); or a
// sequence the end cuts short (length: the bytes left).
struct Utf8Step {
    enum class Kind { character, invalid, cut } kind = Kind::invalid;
    std::uint32_t code_point = 0;
    std::size_t length = 1;
};

// The step at bytes[i], i < bytes.size().
inline Utf8Step decode_utf8(std::string_view bytes, std::size_t i) {
    const auto at = [&bytes](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const auto in = [](std::uint8_t b, std::uint8_t low, std::uint8_t high) {
        return b >= low && b <= high;
    };
    const std::uint8_t b = at(i);
    if (b < 0x80) return {Utf8Step::Kind::character, b, 1};
    std::size_t length = 0;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    std::uint32_t cp = 0;
    if (in(b, 0xC2, 0xDF)) {
        length = 2, cp = b & 0x1F;
    } else if (in(b, 0xE0, 0xEF)) {
        length = 3, cp = b & 0x0F;
        if (b == 0xE0) second_low = 0xA0;  // shortest form
        if (b == 0xED) second_high = 0x9F; // no surrogates
    } else if (in(b, 0xF0, 0xF4)) {
        length = 4, cp = b & 0x07;
        if (b == 0xF0) second_low = 0x90;
        if (b == 0xF4) second_high = 0x8F; // nothing past U+10FFFF
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k == bytes.size()) return {Utf8Step::Kind::cut, 0, bytes.size() - i};
        const std::uint8_t c = at(i + k);
        if (!(k == 1 ? in(c, second_low, second_high) : in(c, 0x80, 0xBF))) return {};
        cp = cp << 6 | (c & 0x3F);
    }
    return {Utf8Step::Kind::character, cp, length};
}

inline constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Valid UTF-8 of any bytes: each byte that is no part of a character
// becomes U+FFFD.
inline std::string clean_utf8(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_utf8(bytes, i);
        if (step.kind == Utf8Step::Kind::character) {
            append_utf8(out, step.code_point);
            i += step.length;
        } else {
            append_utf8(out, REPLACEMENT_CHARACTER);
            ++i;
        }
    }
    return out;
}

} // namespace host
