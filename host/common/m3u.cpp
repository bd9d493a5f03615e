/*
 * Turns command-line arguments into a flat list of songs. expand_playlists passes ordinary
 * arguments through untouched and reads each playlist whole, giving its text and folder to
 * parse_m3u, whose entries take the playlist's place in the order. The first list that fails ends
 * the call with an error, and no entries are returned.
 */
#include "host/common/m3u.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view EXTINF = "#EXTINF:";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// No list of songs is this long; a larger file is not one.
constexpr std::uintmax_t MAX_LIST_BYTES = 16u << 20;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F may have.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

} // namespace

// Goes by the name alone. A file called just ".m3u" has no extension to std::filesystem and so is
// not a playlist.
bool is_playlist(const std::string& path) {
    const std::string extension = lower(fs::path(path).extension().string());
    return extension == ".m3u" || extension == ".m3u8";
}

std::vector<ListEntry> parse_m3u(const std::string& text, const std::string& folder) {
    std::vector<ListEntry> entries;
    std::string_view rest = text;
    if (rest.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
        rest.remove_prefix(BYTE_ORDER_MARK.size());
    // Waits here from an #EXTINF line until the next song, across blank lines and comments, and is
    // reset once used.
    std::optional<std::string> title;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string line = trimmed(rest.substr(0, end));
        // A last line without a line end gives npos: the whole rest is taken, and the loop ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        if (line.compare(0, EXTINF.size(), EXTINF) == 0) {
            // #EXTINF:seconds,title
            const std::size_t comma = line.find(',');
            // Splits at the first comma only, so "#EXTINF:215,One, Two" gives the title "One,
            // Two".
            if (comma != std::string::npos) title = trimmed(std::string_view(line).substr(comma + 1));
            if (title && title->empty()) title.reset();
            continue;
        }
        if (line[0] == '#') continue;
        fs::path path(line);
        // With folder "songs", "../a.ims" becomes "songs/../a.ims", which the normalising below
        // makes "a.ims". Absolute paths skip this.
        if (path.is_relative() && !folder.empty()) path = fs::path(folder) / path;
        entries.push_back({path.lexically_normal().string(), title});
        title.reset();
    }
    return entries;
}

Result<std::vector<ListEntry>> expand_playlists(const std::vector<std::string>& arguments) {
    std::vector<ListEntry> entries;
    for (const std::string& argument : arguments) {
        if (!is_playlist(argument)) {
            entries.push_back({argument, std::nullopt});
            continue;
        }
        std::error_code error;
        if (!fs::is_regular_file(argument, error))
            return Error{argument + ": " +
                         (error ? error.message() : std::string("not a playlist file"))};
        if (fs::file_size(argument, error) > MAX_LIST_BYTES)
            return Error{argument + ": too large for a playlist"};
        std::ifstream in(argument, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in && !in.eof()) return Error{argument + ": " + std::strerror(errno)};
        // Empty for a list named without a folder; its relative paths then stay relative to the
        // working directory.
        const std::string folder = fs::path(argument).parent_path().string();
        for (ListEntry& entry : parse_m3u(text.str(), folder)) {
            // Refusing nested lists means no recursion, so two lists naming each other cannot
            // loop.
            if (is_playlist(entry.path))
                return Error{argument + ": names another playlist, " + entry.path};
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace host
