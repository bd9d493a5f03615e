// The page's host/common/johab_conversion.h: the same conversions as the
// native one, which goes through the C library's iconv, here with tables
// taken from the build machine's iconv at build time (the page's C library
// has no Johab). Decoding faults are iconv's: a byte that is no text is one
// '?' (U+FFFD in UTF-8) and is stepped over, a sequence cut short by the
// end one '?' for the rest; a character Johab has no code for is one '?'.
#include "host/common/johab_conversion.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "host/common/utf8.h"
#include "web/johab_rule.h"
#include "web/johab_tables.h"

namespace host {

namespace {

using web::CodePair;
using web::CP949_FIRST_LEAD;
using web::CP949_FIRST_TRAIL;
using web::CP949_LAST_LEAD;
using web::CP949_LAST_TRAIL;
using web::CP949_TO_UNICODE;
using web::CP949_TRAILS;

constexpr char REPLACEMENT = '?';
constexpr std::uint32_t BYTE_ORDER_MARK = 0xFEFF;

// One step of decoding: a code point and the bytes it took, or a fault.
struct Decoded {
    enum class Kind { character, invalid, cut } kind = Kind::invalid;
    std::uint32_t code_point = 0;
    std::size_t length = 1;
};

bool in(std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; }

// The one UTF-8 decoder's step in this file's terms.
Decoded decode_utf8_text(std::span<const std::uint8_t> text, std::size_t i) {
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
    const Utf8Step step = host::decode_utf8(bytes, i);
    const Decoded::Kind kind = step.kind == Utf8Step::Kind::character ? Decoded::Kind::character
                               : step.kind == Utf8Step::Kind::cut     ? Decoded::Kind::cut
                                                                      : Decoded::Kind::invalid;
    return {kind, step.code_point, step.length};
}

Decoded decode_cp949(std::span<const std::uint8_t> text, std::size_t i) {
    const std::uint8_t lead = text[i];
    if (lead < 0x80) return {Decoded::Kind::character, lead, 1};
    if (!in(lead, CP949_FIRST_LEAD, CP949_LAST_LEAD)) return {};
    if (i + 1 == text.size()) return {Decoded::Kind::cut, 0, 1};
    const std::uint8_t trail = text[i + 1];
    if (!in(trail, CP949_FIRST_TRAIL, CP949_LAST_TRAIL)) return {};
    const std::uint16_t cp =
        CP949_TO_UNICODE[(lead - CP949_FIRST_LEAD) * CP949_TRAILS + (trail - CP949_FIRST_TRAIL)];
    if (cp == 0) return {};
    return {Decoded::Kind::character, cp, 2};
}

std::uint32_t cp949_code_point(unsigned lead, unsigned trail) {
    if (!in(static_cast<std::uint8_t>(lead), CP949_FIRST_LEAD, CP949_LAST_LEAD) ||
        !in(static_cast<std::uint8_t>(trail), CP949_FIRST_TRAIL, CP949_LAST_TRAIL))
        return 0;
    return CP949_TO_UNICODE[(lead - CP949_FIRST_LEAD) * CP949_TRAILS + (trail - CP949_FIRST_TRAIL)];
}

// The rule, but for the codes iconv reads otherwise; 0 for none.
std::uint32_t johab_code_point(std::uint16_t code) {
    const auto table = web::johab_exceptions();
    const auto it = std::lower_bound(
        table.begin(), table.end(), code,
        [](const CodePair& pair, std::uint16_t value) { return pair.johab < value; });
    if (it != table.end() && it->johab == code) return it->unicode;
    return web::johab_rule(code, cp949_code_point);
}

Decoded decode_johab(std::span<const std::uint8_t> text, std::size_t i) {
    const std::uint8_t lead = text[i];
    if (lead < 0x80) return {Decoded::Kind::character, johab_code_point(lead), 1};
    if (i + 1 == text.size()) return {Decoded::Kind::cut, 0, 1};
    const std::uint32_t cp = johab_code_point(static_cast<std::uint16_t>(lead << 8 | text[i + 1]));
    if (cp == 0) return {};
    return {Decoded::Kind::character, cp, 2};
}

void put_johab(std::uint32_t cp, JohabText& out) {
    if (cp < 0x80) {
        out.bytes.push_back(static_cast<char>(cp));
        return;
    }
    const auto table = web::unicode_to_johab();
    const auto it = std::lower_bound(
        table.begin(), table.end(), cp,
        [](const CodePair& pair, std::uint32_t value) { return pair.unicode < value; });
    if (it == table.end() || it->unicode != cp) {
        out.bytes.push_back(REPLACEMENT);
        ++out.unmappable;
        return;
    }
    if (it->johab >= 0x100) out.bytes.push_back(static_cast<char>(it->johab >> 8));
    out.bytes.push_back(static_cast<char>(it->johab));
}

} // namespace

Result<JohabText> convert_to_johab(std::string_view bytes, TextEncoding from) {
    JohabText out;
    if (from == TextEncoding::johab) {
        out.bytes.assign(bytes);
        return out;
    }
    const std::span text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto decode = from == TextEncoding::utf8 ? decode_utf8_text : decode_cp949;
    out.bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        i += d.length;
        if (d.kind != Decoded::Kind::character) {
            out.bytes.push_back(REPLACEMENT);
            ++out.invalid;
            continue;
        }
        // A byte order mark at the start says only what the text is.
        if (d.code_point == BYTE_ORDER_MARK && i == d.length) continue;
        put_johab(d.code_point, out);
    }
    return out;
}

// As iconv does it: each byte that is no text one U+FFFD, stepped over; a
// character cut short by the end one U+FFFD.
Result<std::string> convert_to_utf8(std::string_view bytes, TextEncoding from) {
    if (from == TextEncoding::utf8) return std::string(bytes);
    const std::span text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto decode = from == TextEncoding::johab ? decode_johab : decode_cp949;
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        i += d.length;
        append_utf8(out, d.kind == Decoded::Kind::character ? d.code_point : REPLACEMENT_CHARACTER);
    }
    return out;
}

} // namespace host
