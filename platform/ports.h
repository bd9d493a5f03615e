// Port I/O. Each access costs one unit of machine time.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);
// One 16-bit access: low byte to port, high byte to port + 1.
void port_out16(std::uint16_t port, std::uint16_t value);

} // namespace platform
