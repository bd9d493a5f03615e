// Which Korean encoding a text is in, from its bytes alone: no conversion
// library, so anything can use it (the window, the renders, a web page).
//
// The rule for plom's "auto": a text of ASCII alone needs nothing; UTF-8
// (or UTF-8 but for a few bytes, is_mostly_utf8) is UTF-8; else a text
// that is valid Johab with Hangul in it is
// Johab; else valid CP949 (EUC-KR and its extension) is EUC-KR; else none
// of them, and it is shown as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class TextEncoding {
    johab,
    utf8,
    euc_kr, // read as CP949, which EUC-KR is a part of
};

enum class DetectedEncoding { ascii, johab, utf8, euc_kr, unknown };

// UTF-8 as RFC 3629 has it: shortest forms, no surrogates, nothing past
// U+10FFFF, no sequence cut at the end.
bool is_utf8(std::string_view bytes);

// UTF-8 but for a few bytes: characters beyond ASCII outnumber the bytes
// that are no UTF-8, which are at most one in a thousand; a character cut
// at the end does not count against it. (A damaged or cut UTF-8 text, not
// one in another encoding.)
bool is_mostly_utf8(std::string_view bytes);

// A text in UTF-16 with its byte-order mark (FF FE or FE FF) as UTF-8, the
// mark dropped; unpaired surrogates and a half unit at the end as '?',
// counted. None without a mark.
struct Utf16Text {
    std::string utf8;
    std::size_t invalid = 0;
};
std::optional<Utf16Text> utf8_of_utf16(std::string_view bytes);

struct JohabCheck {
    bool valid = true;            // every byte of 80h and above starts a Johab code
    std::size_t hangul_codes = 0; // syllables and jamo, fill codes not counted
};
// Hangul codes (lead 84h-D3h) must name initial, medial and final sounds
// that exist; symbols (D4h, D9h-DEh) and Hanja (E0h-F9h) their trail ranges.
JohabCheck check_johab(std::string_view bytes);

// Lead bytes 81h-FEh with the trail bytes CP949 gives each.
bool is_cp949(std::string_view bytes);

DetectedEncoding detect_korean_encoding(std::string_view bytes);

// "UTF-8", "EUC-KR", "Johab".
const char* encoding_name(TextEncoding encoding);

} // namespace host
