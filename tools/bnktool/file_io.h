// Whole-file reads for the tools (writes go through host::write_file_atomically).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/common/result.h"

namespace banktools {

using host::Result;

// Refuses files above max_bytes so that a wrong argument cannot eat the memory.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                  std::uintmax_t max_bytes = 256u << 20);

} // namespace banktools
