// Programmable interval timer, channel 0 (ports 40h-43h).
//
//   43h  command   0x36: channel 0, low byte then high byte, mode 3, binary
//   40h  channel 0 divisor: low byte, then high byte (0 counts as 65536)
//
// Channel 0's interrupts lie on a grid: at start the divisor is 65536 and the
// grid starts at t = 0; the high-byte write at time w restarts it at w.
#pragma once

#include <cstdint>

#include "machine/core/port_device.h"

namespace machine {

inline constexpr std::uint16_t PIT_CHANNEL0_PORT = 0x40;
inline constexpr std::uint16_t PIT_COMMAND_PORT = 0x43;

class Pit final : public PortDevice {
public:
    static constexpr std::uint16_t FIRST_PORT = PIT_CHANNEL0_PORT;
    static constexpr std::uint16_t LAST_PORT = PIT_COMMAND_PORT;

    std::uint8_t in8(std::uint16_t port, Units t) override;
    void out8(std::uint16_t port, std::uint8_t value, Units t) override;

    // True once when the clock has reached a grid point not yet raised; points
    // passed together merge into one.
    bool take_due(Units now);
    // The next grid point not yet raised.
    Units next_irq_units() const { return next_irq_units_; }
    std::uint32_t divisor() const { return divisor_; }

private:
    std::uint32_t divisor_ = 65536;
    Units grid_start_units_ = 0;
    Units next_irq_units_ = 65536;
    std::uint8_t low_byte_ = 0;
    bool expect_high_ = false;
};

} // namespace machine
