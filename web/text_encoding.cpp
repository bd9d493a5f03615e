/*
 * Turns text bytes into Johab and tells whether bytes read as UTF-8 or as Johab. convert_to_johab
 * settles on an encoding, then runs one decoder over the text; each decoder passes code points to
 * a JohabOut, which looks up the Johab code and appends it to the shared result. Input that cannot
 * be decoded or mapped becomes '?' and is counted, and the scan goes on.
 */
#include "web/text_encoding.h"

#include <algorithm>

#include "web/johab_tables.h"

namespace web {

namespace {

constexpr std::uint8_t UNMAPPED = '?';
// Johab's Hangul block: lead bytes 84h-D3h (bit 15 set, initial fields 1-20).
constexpr std::uint8_t JOHAB_HANGUL_FIRST_LEAD = 0x84;
constexpr std::uint8_t JOHAB_HANGUL_LAST_LEAD = 0xD3;

// JOHAB_VALID is a bitmap indexed by the 16-bit code, lowest bit first: 8861h is bit 1 of byte
// 110Ch.
bool johab_valid(std::uint8_t lead, std::uint8_t trail) {
    const unsigned code = static_cast<unsigned>(lead) << 8 | trail;
    return (JOHAB_VALID[code >> 3] >> (code & 7) & 1) != 0;
}

// The UTF-8 sequence at text[i]: its code point and length, or length 0
// when it is not well formed (overlong, surrogate, past U+10FFFF, cut short).
struct Utf8Char {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
};

// Needs i < text.size(). EA B0 80 starts with 0Ah from the lead, then six bits per trail byte give
// 2B0h and AC00h.
Utf8Char decode_utf8(std::span<const std::uint8_t> text, std::size_t i) {
    const std::uint8_t b = text[i];
    if (b < 0x80) return {b, 1};
    std::size_t length = 0;
    std::uint32_t cp = 0, min = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return {};
    }
    // Must come before the loop, which reads the trail bytes without a bounds check.
    if (text.size() - i < length) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) return {};
        cp = cp << 6 | (text[i + k] & 0x3F);
    }
    // min catches overlong forms: C0 80 decodes to 0, below the 80h a two-byte sequence must
    // reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length};
}

class JohabOut {
public:
    explicit JohabOut(ConvertedText& result) : result_(result) {}

    void code_point(std::uint32_t cp) {
        if (cp < 0x80) {
            result_.johab.push_back(static_cast<std::uint8_t>(cp));
            return;
        }
        const auto table = unicode_to_johab();
        // The search relies on the table being sorted by unicode; it yields the first entry not
        // below cp, hence the equality test after it.
        const auto it = std::lower_bound(
            table.begin(), table.end(), cp,
            [](const CodePair& pair, std::uint32_t value) { return pair.unicode < value; });
        if (it == table.end() || it->unicode != cp) return unmapped();
        // Two-byte codes go out lead byte first; codes below 100h are a single byte.
        if (it->johab >= 0x100) result_.johab.push_back(static_cast<std::uint8_t>(it->johab >> 8));
        result_.johab.push_back(static_cast<std::uint8_t>(it->johab));
    }

    void unmapped() {
        result_.johab.push_back(UNMAPPED);
        ++result_.unmapped;
    }

private:
    ConvertedText& result_;
};

void from_utf8(std::span<const std::uint8_t> text, ConvertedText& result) {
    JohabOut out(result);
    std::size_t i = 0;
    // A byte order mark says only that the text is UTF-8.
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) i = 3;
    while (i < text.size()) {
        const Utf8Char c = decode_utf8(text, i);
        if (c.length == 0) {
            out.unmapped();
            // Skipping one byte lets the scan pick up again at the next character: E0 41 gives '?'
            // and then 'A'.
            ++i;
            continue;
        }
        out.code_point(c.code_point);
        i += c.length;
    }
}

void from_cp949(std::span<const std::uint8_t> text, ConvertedText& result) {
    JohabOut out(result);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = text[i];
        if (lead < 0x80) {
            out.code_point(lead);
            ++i;
            continue;
        }
        if (lead < CP949_FIRST_LEAD || lead > CP949_LAST_LEAD || i + 1 == text.size()) {
            out.unmapped();
            ++i;
            continue;
        }
        const std::uint8_t trail = text[i + 1];
        std::uint16_t cp = 0;
        // The table has one row of CP949_TRAILS entries per lead byte. A trail out of range leaves
        // cp at 0, the same as an unassigned pair.
        if (trail >= CP949_FIRST_TRAIL && trail <= CP949_LAST_TRAIL)
            cp = CP949_TO_UNICODE[(lead - CP949_FIRST_LEAD) * CP949_TRAILS +
                                  (trail - CP949_FIRST_TRAIL)];
        if (cp == 0) {
            // A trail byte that is ASCII starts a character of its own.
            out.unmapped();
            // A high trail byte is dropped with its lead, so the pair counts once.
            i += trail < 0x80 ? 1 : 2;
            continue;
        }
        out.code_point(cp);
        i += 2;
    }
}

} // namespace

bool is_valid_utf8(std::span<const std::uint8_t> text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8(text, i);
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

// Plain ASCII and empty text give false, as at least one Hangul lead byte is required.
bool is_johab_with_hangul(std::span<const std::uint8_t> text) {
    bool hangul = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The end test comes first, so a lone last lead byte is rejected before its trail is read.
        if (i + 1 == text.size() || !johab_valid(lead, text[i + 1])) return false;
        hangul = hangul || (lead >= JOHAB_HANGUL_FIRST_LEAD && lead <= JOHAB_HANGUL_LAST_LEAD);
        i += 2;
    }
    return hangul;
}

ConvertedText convert_to_johab(std::span<const std::uint8_t> text, TextEncoding encoding) {
    if (encoding == TextEncoding::automatic) {
        // Bytes that pass both tests are taken as UTF-8, as is plain ASCII; what fails both falls
        // to EUC-KR.
        if (is_johab_with_hangul(text) && !is_valid_utf8(text))
            encoding = TextEncoding::johab;
        else if (is_valid_utf8(text))
            encoding = TextEncoding::utf8;
        else
            encoding = TextEncoding::euc_kr;
    }
    ConvertedText result;
    result.encoding = encoding;
    // Enough for all cases: no character or '?' takes more bytes in Johab than it did in the
    // input.
    result.johab.reserve(text.size());
    switch (encoding) {
    case TextEncoding::utf8: from_utf8(text, result); break;
    case TextEncoding::euc_kr: from_cp949(text, result); break;
    default: result.johab.assign(text.begin(), text.end()); break;
    }
    return result;
}

} // namespace web
