// BIOS video service, INT 10h, over the VGA:
//   AH=00h  set video mode AL (12h or 03h; bit 7 set keeps the planes)
//   AX=1A00h read display combination: AL=1Ah when supported, BL the active
//           display code, BH the alternate (none)
// Other functions leave the registers as they were.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/core/machine.h"
#include "machine/video/vga.h"

namespace machine {

// Display combination codes.
inline constexpr std::uint8_t DCC_NONE = 0x00;
inline constexpr std::uint8_t DCC_EGA_COLOUR = 0x04;
inline constexpr std::uint8_t DCC_VGA_MONO = 0x07;
inline constexpr std::uint8_t DCC_VGA_COLOUR = 0x08;

class BiosVideo final : public InterruptService {
public:
    explicit BiosVideo(Vga& vga) : vga_(vga) {}

    // Installs the service on INT 10h.
    void attach(Machine& m) { m.set_interrupt_service(0x10, this); }

    void call(Registers& regs) override;

    // The active display function 1Ah reports; none: a BIOS without the
    // function (AL comes back unchanged).
    std::optional<std::uint8_t> active_display_code = DCC_VGA_COLOUR;

    // Mode sets done so far (an untouched display has seen none).
    int mode_set_count() const { return mode_set_count_; }

private:
    Vga& vga_;
    int mode_set_count_ = 0;
};

} // namespace machine
