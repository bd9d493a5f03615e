// A text file made ready for the viewer: read as UTF-8 or EUC-KR and
// converted to Johab in a private copy when it is in one of those, with a
// word for the user about what was done and about lines past the viewer's
// 750. The program opens the copy under the original's name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/temp_file.h"
#include "host/common/text_encoding.h"
#include "host/plom/plom_pc.h"

namespace host::plom {

// --encoding: none is auto.
using EncodingChoice = std::optional<TextEncoding>;
// "auto", "johab", "utf-8" (or "utf8"), "euc-kr" (or "cp949"), any case;
// false for anything else.
bool parse_encoding(std::string_view name, EncodingChoice& choice);
inline constexpr char ENCODING_NAMES[] = "auto, johab, utf-8 or euc-kr";

struct PreparedText {
    HostFile file;
    // One line each for standard error, without the program's name.
    std::vector<std::string> notes;
    TempFile copy; // the converted copy, removed with this
};

// The text at path ready to be shown: its first 750 lines are read (the
// viewer shows no more), the rest only counted. A file that cannot be read
// goes as it is, for the program's own message, with the reason in notes.
PreparedText prepare_text(const std::string& path, EncodingChoice choice);

// Lines as the viewer's line store counts them: each LF ends one, and a
// line of more than 82 bytes counts once for every 82 bytes.
std::size_t viewer_line_count(std::string_view bytes);

} // namespace host::plom
