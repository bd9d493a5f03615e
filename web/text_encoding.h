// Texts for the viewer in the page, by the rules of the native front end
// (host/common/text_encoding.h decides what a text is; Johab and texts of
// no known encoding are shown as they are): UTF-8 and EUC-KR/CP949 are
// converted to Johab as host/common/johab_conversion.cpp does through iconv,
// but with tables taken from the build machine's iconv, as the page has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/common/text_encoding.h"

namespace web {

struct ConvertedText {
    std::vector<std::uint8_t> johab;
    // What it was read as; none: shown as it is (ASCII, or no known encoding).
    std::optional<host::TextEncoding> encoding;
    // What detect_korean_encoding found, when it was asked.
    std::optional<host::DetectedEncoding> detected;
    std::size_t unmappable = 0; // characters Johab has no code for, each '?'
    std::size_t invalid = 0;    // bytes that were not text in the encoding, each '?'
};

// from none: the encoding detect_korean_encoding finds.
ConvertedText convert_to_johab(std::span<const std::uint8_t> text,
                               std::optional<host::TextEncoding> from);

} // namespace web
