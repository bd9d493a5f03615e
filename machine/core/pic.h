// Programmable interrupt controller, the master (port 20h).
//
//   20h  command   0x20: non-specific end of interrupt
//
// Only the end of interrupt is modelled: IRQ 0, the timer, is the one line
// in use, and no program touches the mask. The machine keeps the pending
// and in-service state itself (machine.h).
#pragma once

#include <cstdint>

#include "machine/core/port_device.h"

namespace machine {

inline constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
inline constexpr std::uint8_t PIC_END_OF_INTERRUPT = 0x20;
// The vector of IRQ 0, the timer (the BIOS puts the master's lines at 08h).
inline constexpr std::uint8_t TIMER_VECTOR = 8;

class Pic final : public PortDevice {
public:
    std::uint8_t in8(std::uint16_t port, Units t) override;
    void out8(std::uint16_t port, std::uint8_t value, Units t) override;

    // End-of-interrupt commands received.
    std::uint32_t eoi_count() const { return eoi_count_; }

private:
    std::uint32_t eoi_count_ = 0;
};

} // namespace machine
