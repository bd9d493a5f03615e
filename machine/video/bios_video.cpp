#include "machine/video/bios_video.h"

namespace machine {

void BiosVideo::call(Registers& regs) {
    const std::uint8_t ah = regs.ax >> 8;
    const std::uint8_t al = regs.ax & 0xFF;
    if (ah == 0x00) {
        const std::uint8_t mode = al & 0x7F;
        // Only the two modes the card model draws; others are refused as
        // an unknown mode would be.
        if (mode != VGA_MODE_TEXT && mode != VGA_MODE_640X480X16) return;
        vga_.set_mode(mode, (al & 0x80) == 0);
        ++mode_set_count_;
    } else if (ah == 0x1A && al == 0x00) {
        if (!active_display_code) return;
        regs.ax = static_cast<std::uint16_t>((regs.ax & 0xFF00) | 0x1A);
        regs.bx = static_cast<std::uint16_t>(DCC_NONE << 8 | *active_display_code);
    }
}

} // namespace machine
