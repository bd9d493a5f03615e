#include "machine/core/pit.h"

namespace machine {

std::uint8_t Pit::in8(std::uint16_t, Units) {
    // Read-back is never used by the programs; an idle data bus answers.
    return 0xFF;
}

void Pit::out8(std::uint16_t port, std::uint8_t value, Units t) {
    if (port == PIT_COMMAND_PORT) {
        // Only channel 0, low-then-high access, is modelled. The command alone
        // leaves the running count alone.
        if ((value >> 6) == 0) expect_high_ = false;
        return;
    }
    if (port != PIT_CHANNEL0_PORT) return;
    if (!expect_high_) {
        low_byte_ = value;
        expect_high_ = true;
        return;
    }
    expect_high_ = false;
    std::uint32_t v = static_cast<std::uint32_t>(value) << 8 | low_byte_;
    divisor_ = v == 0 ? 65536 : v;
    grid_start_units_ = t;
    next_irq_units_ = t + divisor_;
}

bool Pit::take_due(Units now) {
    if (now < next_irq_units_) return false;
    Units periods = (now - grid_start_units_) / divisor_ + 1;
    next_irq_units_ = grid_start_units_ + periods * divisor_;
    return true;
}

} // namespace machine
