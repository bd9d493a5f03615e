// m3u and m3u8 playlists as input: one song a line, a relative path taken
// from the list's own folder, #EXTINF's title kept for the song that
// follows it, other lines starting with # (comments, #EXTM3U) and blank
// lines passed over; CR LF line ends and a UTF-8 byte-order mark are fine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/common/result.h"

namespace host {

struct ListEntry {
    std::string path;
    std::optional<std::string> title; // from #EXTINF, when the list gives one
};

// A name ending .m3u or .m3u8 (in any case).
bool is_playlist(const std::string& path);

// The songs of a list's text, relative paths against folder.
std::vector<ListEntry> parse_m3u(const std::string& text, const std::string& folder);

// Each argument a song, and each playlist argument its songs in their place;
// an error naming a list that cannot be read, or one that names a list.
Result<std::vector<ListEntry>> expand_playlists(const std::vector<std::string>& arguments);

} // namespace host
