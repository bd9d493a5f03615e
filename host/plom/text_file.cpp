#include "host/plom/text_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "host/common/johab_conversion.h"
#include "viewer/text_store.h"

namespace host::plom {

namespace fs = std::filesystem;

namespace {

struct NamedEncoding {
    std::string_view name;
    EncodingChoice choice;
};
constexpr NamedEncoding ENCODINGS[] = {
    {"auto", std::nullopt},       {"johab", TextEncoding::johab},   {"utf-8", TextEncoding::utf8},
    {"utf8", TextEncoding::utf8}, {"euc-kr", TextEncoding::euc_kr}, {"cp949", TextEncoding::euc_kr},
};

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// What the viewer can show of a file: up to MAX_TEXT_BYTES, cut after the
// last line end when the file goes on. false when it cannot be read.
bool read_text(const fs::path& path, std::string& bytes, bool& cut) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(MAX_TEXT_BYTES + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    cut = bytes.size() > MAX_TEXT_BYTES;
    if (cut) {
        const std::size_t end = bytes.rfind('\n', MAX_TEXT_BYTES - 1);
        bytes.resize(end == std::string::npos ? MAX_TEXT_BYTES : end + 1);
    }
    return true;
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

bool parse_encoding(std::string_view name, EncodingChoice& choice) {
    for (const auto& e : ENCODINGS)
        if (iequal(e.name, name)) {
            choice = e.choice;
            return true;
        }
    return false;
}

std::size_t viewer_line_count(std::string_view bytes) {
    const std::size_t piece = static_cast<std::size_t>(viewer::LINE_SLOT_SIZE - 1);
    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t lf = bytes.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        at += std::min(piece, end - at);
        ++lines;
    }
    return lines;
}

PreparedText prepare_text(const std::string& path, EncodingChoice choice) {
    PreparedText prepared;
    prepared.file.path = path;
    std::string bytes;
    bool cut = false;
    if (!read_text(path, bytes, cut)) return prepared;

    TextEncoding from = TextEncoding::johab;
    if (choice) {
        from = *choice;
    } else {
        switch (detect_korean_encoding(bytes)) {
        case DetectedEncoding::utf8:
            from = TextEncoding::utf8;
            break;
        case DetectedEncoding::euc_kr:
            from = TextEncoding::euc_kr;
            break;
        case DetectedEncoding::unknown:
            prepared.notes.push_back(path + ": not UTF-8, EUC-KR or Johab text; shown as it is");
            break;
        case DetectedEncoding::ascii:
        case DetectedEncoding::johab:
            break;
        }
    }
    if (from != TextEncoding::johab) {
        auto converted = convert_to_johab(bytes, from);
        if (!converted.ok()) {
            prepared.notes.push_back(path + ": " + converted.error() + "; shown as it is");
        } else {
            auto copy = TempFile::create("plom", converted.value().bytes);
            if (!copy.ok()) {
                prepared.notes.push_back(path + ": " + copy.error() + "; shown as it is");
            } else {
                const JohabText& text = converted.value();
                std::string note = path + ": " + encoding_name(from) + ", shown converted to Johab";
                if (text.unmappable != 0)
                    note += "; " + counted(text.unmappable, "character", "characters") +
                            " Johab has no code for shown as ?";
                if (text.invalid != 0)
                    note += "; " + counted(text.invalid, "byte", "bytes") + " not " +
                            encoding_name(from) + " shown as ?";
                prepared.notes.push_back(note);
                prepared.copy = std::move(copy.value());
                prepared.file.contents = prepared.copy.path();
                bytes = std::move(converted.value().bytes);
            }
        }
    }
    const std::size_t lines = viewer_line_count(bytes);
    if (lines > static_cast<std::size_t>(viewer::LINE_SLOTS))
        prepared.notes.push_back(path + ": showing the first " +
                                 std::to_string(viewer::LINE_SLOTS) + " of " +
                                 (cut ? "more than " : "") + std::to_string(lines) + " lines");
    return prepared;
}

} // namespace host::plom
