// The machine's one clock: PIT input clocks since the program's main routine
// started. Every port access costs one unit; nothing else costs time.
#pragma once

#include <cstdint>

namespace machine {

using Units = std::uint64_t;

inline constexpr std::uint32_t PIT_INPUT_HZ = 1193182;

} // namespace machine
