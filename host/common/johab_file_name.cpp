// Host file names in Johab for the program, over whichever convert_to_johab
// the build has (iconv natively, the generated tables in the page).
#include "host/common/johab_conversion.h"

namespace host {

std::optional<std::string> johab_file_name(std::string_view utf8_name) {
    if (detect_korean_encoding(utf8_name) != DetectedEncoding::utf8) return std::nullopt;
    auto converted = convert_to_johab(utf8_name, TextEncoding::utf8);
    if (!converted.ok() || converted.value().unmappable != 0 || converted.value().invalid != 0)
        return std::nullopt;
    return converted.value().bytes;
}

} // namespace host
