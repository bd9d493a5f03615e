// Texts and file names converted to Johab through the C library's iconv
// (glibc has JOHAB, and CP949 for EUC-KR). What to convert from is
// text_encoding.h's business.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/result.h"
#include "host/common/text_encoding.h"

namespace host {

struct JohabText {
    std::string bytes;
    // Characters Johab has no code for, each written as '?'.
    std::size_t unmappable = 0;
    // Bytes that were not text in the source encoding, each written as '?'.
    std::size_t invalid = 0;
};

// The text in Johab (a UTF-8 byte-order mark at the start dropped), a
// backslash and a won sign both as byte 5Ch; an error only when this
// system's iconv cannot convert between the two.
// From Johab the bytes come back as they are.
Result<JohabText> convert_to_johab(std::string_view bytes, TextEncoding from);

// The text in UTF-8 from Johab or EUC-KR, each byte that is no text there
// written as U+FFFD; from UTF-8 the bytes come back as they are. An error
// only when this system's iconv cannot convert.
Result<std::string> convert_to_utf8(std::string_view bytes, TextEncoding from);

// A UTF-8 file name in Johab, when it has something other than ASCII and
// every character of it has a Johab code; none otherwise.
std::optional<std::string> johab_file_name(std::string_view utf8_name);

} // namespace host
