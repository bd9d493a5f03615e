#include "machine/core/pic.h"

namespace machine {

std::uint8_t Pic::in8(std::uint16_t, Units) {
    // The programs never read the controller back.
    return 0x00;
}

void Pic::out8(std::uint16_t, std::uint8_t value, Units) {
    if (value == PIC_END_OF_INTERRUPT) ++eoi_count_;
}

} // namespace machine
