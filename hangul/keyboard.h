// Keyboard input through the BIOS services of the enhanced keyboard.
//
// Key code: a character in the low byte with a 0 high byte (Esc 0x001B,
// Enter 0x000D), or an extended key as scan code * 256 with a 0 low byte
// (F5 0x3F00, Up 0x4800 from either cursor block, Alt+S 0x1F00).
#pragma once

#include <cstdint>

namespace hangul {

struct KeyboardState {
    // While non-zero, peek_key returns it instead of asking the BIOS.
    std::uint16_t forced_peek = 0;
};

// Waits for the next keystroke and removes it from the BIOS buffer.
std::uint16_t read_key();
// forced_peek if set; else 1 when a keystroke is waiting, 0 when not.
// Nothing is removed.
std::uint16_t peek_key();
// Low byte the shift flags, high byte the extended shift flags.
std::uint16_t shift_state();
// Stores value in forced_peek and returns it.
std::uint16_t set_forced_peek(std::uint16_t value);

} // namespace hangul
