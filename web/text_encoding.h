// Texts for the viewer in the page: Johab kept as it is, UTF-8 and
// EUC-KR/CP949 converted to Johab, by the rules of the native front end.
// auto keeps a text that is valid Johab with Hangul and not valid UTF-8,
// takes valid UTF-8 as UTF-8, and otherwise reads it as CP949 (a superset
// of EUC-KR). Characters Johab cannot hold become '?', and are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace web {

enum class TextEncoding { automatic, johab, utf8, euc_kr };

struct ConvertedText {
    std::vector<std::uint8_t> johab;
    TextEncoding encoding = TextEncoding::johab; // the one read
    std::size_t unmapped = 0;                     // characters that became '?'
};

bool is_valid_utf8(std::span<const std::uint8_t> text);
// Every byte past ASCII in a double-byte code iconv decodes, and at least
// one Hangul syllable among them.
bool is_johab_with_hangul(std::span<const std::uint8_t> text);

ConvertedText convert_to_johab(std::span<const std::uint8_t> text, TextEncoding encoding);

} // namespace web
