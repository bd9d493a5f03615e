// The song's own title for the front ends to show and write: the name an IMS
// header keeps at offset 6 (30 bytes, up to the first 0), which the player
// stores but never shows, in UTF-8 from Johab or EUC-KR by the same detection
// as texts; the file's name when the header holds none.
#pragma once

#include <string>
#include <string_view>

namespace host::talvo {

inline constexpr std::size_t IMS_TITLE_OFFSET = 6;
inline constexpr std::size_t IMS_TITLE_BYTES = 30;

// The title in a song file's first bytes, in UTF-8; empty when there is
// none (a blank field, control bytes, bytes that are no Korean text, a
// file shorter than its header).
std::string ims_title(std::string_view file_bytes);

// The title of the song file at path, else the file's name.
std::string song_title(const std::string& path);

} // namespace host::talvo
