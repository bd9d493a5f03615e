// Which of a song's instruments a bank lacks, found the way the player looks
// them up (its "Bank Info : 9/11" says only how many): the song's names in
// its order, each searched in the bank's sorted entries without regard to
// case, an entry or record the file does not hold whole counting as missing.
// The host reads both files itself; the program is not asked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host::talvo {

// The missing names in song order, each once; empty too when either file
// cannot be read or the song is damaged (the program says so itself).
std::vector<std::string> missing_instruments(const std::filesystem::path& song,
                                             const std::filesystem::path& bank);

} // namespace host::talvo
