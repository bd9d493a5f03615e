// BIOS keyboard service, INT 16h, enhanced keyboard functions, over a
// keystroke buffer of 15 words (scan code high byte, character low byte,
// E0h as the character of the separate cursor and editing block):
//   AH=10h  read: AX = next keystroke, removed from the buffer
//   AH=11h  check: ZF clear and AX = next keystroke when one waits (nothing
//           removed), ZF set when the buffer is empty
//   AH=12h  shift status: AL shift flags, AH extended shift flags
// Other functions leave the registers as they were.
//
// Each of these calls first gives the host a key check (HostTurn::key_check),
// in which it may type keys (push_keystroke) or update the shift status. A
// read that then finds the buffer empty gives the host one key wait
// (HostTurn::key_wait), in which it waits for or types keys. If the buffer
// is still empty afterwards the host has no more keys to give (script used
// up, window closed) and the read returns Esc (011Bh), so a program waiting
// for a key never hangs and leaves the way Esc makes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/core/machine.h"

namespace machine {

inline constexpr std::size_t KEYBOARD_BUFFER_KEYSTROKES = 15;
inline constexpr std::uint16_t KEYSTROKE_ESC = 0x011B;

class BiosKeyboard final : public InterruptService {
public:
    // Installs the service on INT 16h of the machine whose host it calls.
    void attach(Machine& m) {
        machine_ = &m;
        m.set_interrupt_service(0x16, this);
    }

    void call(Registers& regs) override;

    // Adds a keystroke; false (dropped, where a real keyboard beeps) when the
    // buffer already holds 15.
    bool push_keystroke(std::uint16_t keystroke);
    std::size_t waiting() const { return count_; }
    void clear() { count_ = 0; }

    // What function 12h reports.
    std::uint16_t shift_status = 0;

private:
    std::uint16_t take();

    Machine* machine_ = nullptr;
    std::array<std::uint16_t, KEYBOARD_BUFFER_KEYSTROKES> buffer_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace machine
