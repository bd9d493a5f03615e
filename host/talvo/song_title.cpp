/*
 * Takes a title from the first 71 bytes of a song file: the field is cut at its zero, trimmed,
 * checked for control bytes and brought to UTF-8. When that fails ims_title returns an empty
 * string, which song_title answers with the file name.
 */
#include "host/talvo/song_title.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/common/johab_conversion.h"
#include "host/common/text_encoding.h"

namespace host::talvo {

namespace {

constexpr std::size_t IMS_HEADER_BYTES = 71;

} // namespace

std::string ims_title(std::string_view file_bytes) {
    // Also keeps the substr below in range, as the field covers bytes 6 to 35.
    if (file_bytes.size() < IMS_HEADER_BYTES) return {};
    std::string_view field = file_bytes.substr(IMS_TITLE_OFFSET, IMS_TITLE_BYTES);
    field = field.substr(0, field.find('\0'));
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
    // 0x20 and rule out Korean text.
    if (std::any_of(field.begin(), field.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return {};
    switch (detect_korean_encoding(field)) {
    case DetectedEncoding::ascii:
    case DetectedEncoding::utf8: return std::string(field);
    case DetectedEncoding::johab: {
        const auto text = convert_to_utf8(field, TextEncoding::johab);
        return text.ok() ? text.value() : std::string();
    }
    case DetectedEncoding::euc_kr: {
        const auto text = convert_to_utf8(field, TextEncoding::euc_kr);
        return text.ok() ? text.value() : std::string();
    }
    case DetectedEncoding::unknown: break;
    }
    return {};
}

std::string song_title(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A FIFO or a device is the program's to read, once.
    std::error_code error;
    // With the error argument a missing path gives false, not an exception.
    if (!std::filesystem::is_regular_file(path, error)) return name;
    std::string header(IMS_HEADER_BYTES, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    // Cut to what was read: a 40-byte file stays under 71 and yields no title, where the zero
    // padding would have passed for header bytes.
    header.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    const std::string title = ims_title(header);
    return title.empty() ? name : title;
}

} // namespace host::talvo
