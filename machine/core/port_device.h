// A device on the port bus. It sees each access at the machine time t of
// the access; the bus moves the clock on afterwards.
#pragma once

#include <cstdint>

#include "machine/core/clock.h"

namespace machine {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t in8(std::uint16_t port, Units t) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value, Units t) = 0;
    // A word access reaches port and port + 1 at the same moment, low byte first.
    virtual std::uint16_t in16(std::uint16_t port, Units t) {
        const std::uint16_t low = in8(port, t);
        const std::uint16_t high = in8(static_cast<std::uint16_t>(port + 1), t);
        return static_cast<std::uint16_t>(high << 8 | low);
    }
    virtual void out16(std::uint16_t port, std::uint16_t value, Units t) {
        out8(port, static_cast<std::uint8_t>(value), t);
        out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8), t);
    }
};

} // namespace machine
