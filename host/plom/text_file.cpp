#include "host/plom/text_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "host/common/atomic_file.h"
#include "host/common/file_kind.h"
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

// Viewer lines of bytes read a piece at a time: each LF ends one, and a
// line of more than 82 bytes counts once for every 82 bytes.
class LineCounter {
public:
    void add(std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t lf = bytes.find('\n', at);
            const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
            open_ += end - at;
            if (lf != std::string_view::npos) end_line();
            at = end;
        }
    }
    std::size_t total() {
        if (open_ != 0) end_line();
        return lines_;
    }

private:
    void end_line() {
        lines_ += (open_ + PIECE - 1) / PIECE;
        open_ = 0;
    }
    static constexpr std::size_t PIECE = static_cast<std::size_t>(viewer::LINE_SLOT_SIZE - 1);
    std::size_t lines_ = 0;
    std::size_t open_ = 0;
};

// Enough of a text for the viewer's 750 lines whatever it converts to:
// 750 lines, none longer than four bytes a Johab byte.
constexpr std::size_t KEPT_LINES = static_cast<std::size_t>(viewer::LINE_SLOTS);
constexpr std::size_t KEPT_BYTES = KEPT_LINES * (viewer::LINE_SLOT_SIZE - 1) * 4;

// The end of bytes backed off to a whole UTF-8 or EUC-KR character.
std::size_t whole_characters(std::string_view bytes) {
    std::size_t end = bytes.size();
    std::size_t back = 0;
    while (back < 3 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < end && static_cast<unsigned char>(bytes[end - 1 - back]) >= 0xC0) return end - 1 - back;
    // Two-byte codes: a run of high bytes of odd length ends inside one.
    std::size_t high = 0;
    while (high < end && static_cast<unsigned char>(bytes[end - 1 - high]) >= 0x80) ++high;
    return high % 2 == 1 && back == 0 ? end - 1 : end;
}

// What the viewer can show of a file (its first 750 lines, in linear time
// and memory in proportion to them), and the viewer lines of the rest,
// counted as they come. false when it cannot be read, with the system's
// reason in why.
bool read_text(const fs::path& path, std::string& bytes, std::size_t& rest_lines,
               std::string& why) {
    const FileLook look = look_at_file(path);
    if (look.kind == FileKind::unreadable) {
        why = look.reason;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = system_reason();
        return false;
    }
    bytes.clear();
    rest_lines = 0;
    LineCounter rest;
    std::size_t kept_lines = 0;
    bool keeping = true;
    std::string chunk(1 << 16, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        std::string_view got(chunk.data(), static_cast<std::size_t>(in.gcount()));
        while (keeping && !got.empty()) {
            const std::size_t lf = got.find('\n');
            const std::size_t take = lf == std::string_view::npos ? got.size() : lf + 1;
            if (bytes.size() + take > KEPT_BYTES) {
                const std::size_t room = KEPT_BYTES - bytes.size();
                bytes.append(got.substr(0, room));
                const std::size_t whole = whole_characters(bytes);
                rest.add(std::string_view(bytes).substr(whole));
                bytes.resize(whole);
                got.remove_prefix(room);
                keeping = false;
                break;
            }
            bytes.append(got.substr(0, take));
            got.remove_prefix(take);
            if (lf != std::string_view::npos && ++kept_lines == KEPT_LINES) keeping = false;
        }
        if (!keeping) rest.add(got);
    }
    rest_lines = rest.total();
    return true;
}

// Tabs to spaces up to the next multiple of 8 columns, a byte a column (a
// Johab character is two bytes and two columns wide): the viewer has no
// tab stops of its own.
void expand_tabs(std::string& text) {
    if (text.find('\t') == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t column = 0;
    for (char c : text) {
        if (c == '\t') {
            const std::size_t spaces = 8 - column % 8;
            out.append(spaces, ' ');
            column += spaces;
            continue;
        }
        out.push_back(c);
        column = c == '\n' || c == '\r' ? 0 : column + 1;
    }
    text = std::move(out);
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
    LineCounter lines;
    lines.add(bytes);
    return lines.total();
}

PreparedText prepare_text(const std::string& path, EncodingChoice choice) {
    PreparedText prepared;
    prepared.file.path = path;
    std::string bytes;
    std::size_t rest_lines = 0;
    std::string why;
    if (!read_text(path, bytes, rest_lines, why)) {
        // The program says "TEXT File not found."; this says why.
        if (!why.empty()) prepared.notes.push_back(path + ": " + why);
        return prepared;
    }

    // UTF-16 with its mark: as UTF-8 from here on (and named so). Half a
    // line end cut off with the rest is made whole.
    std::string source_name;
    std::size_t utf16_invalid = 0;
    if (bytes.size() % 2 == 1 && bytes.size() >= 2 && bytes.back() == '\n' &&
        static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        bytes.push_back('\0');
    if (!choice || *choice == TextEncoding::utf8)
        if (auto utf16 = utf8_of_utf16(bytes)) {
            bytes = std::move(utf16->utf8);
            utf16_invalid = utf16->invalid;
            source_name = "UTF-16";
            choice = TextEncoding::utf8;
        }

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
        if (converted.ok()) expand_tabs(converted.value().bytes);
        if (!converted.ok()) {
            prepared.notes.push_back(path + ": " + converted.error() + "; shown as it is");
        } else {
            auto copy = TempFile::create("plom", converted.value().bytes);
            if (!copy.ok()) {
                prepared.notes.push_back(path + ": " + copy.error() + "; shown as it is");
            } else {
                const JohabText& text = converted.value();
                if (source_name.empty()) source_name = encoding_name(from);
                std::string note = path + ": " + source_name + ", shown converted to Johab";
                if (text.unmappable != 0)
                    note += "; " + counted(text.unmappable, "character", "characters") +
                            " Johab has no code for shown as ?";
                if (text.invalid + utf16_invalid != 0)
                    note += "; " + counted(text.invalid + utf16_invalid, "byte", "bytes") + " not " +
                            source_name + " shown as ?";
                prepared.notes.push_back(note);
                prepared.copy = std::move(copy.value());
                prepared.file.contents = prepared.copy.path();
                bytes = std::move(converted.value().bytes);
            }
        }
    }
    const std::size_t lines = viewer_line_count(bytes) + rest_lines;
    if (lines > static_cast<std::size_t>(viewer::LINE_SLOTS))
        prepared.notes.push_back(path + ": showing the first " +
                                 std::to_string(viewer::LINE_SLOTS) + " of " +
                                 std::to_string(lines) + " lines");
    return prepared;
}

} // namespace host::plom
