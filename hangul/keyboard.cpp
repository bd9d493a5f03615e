// Keyboard input through INT 16h, enhanced keyboard functions.
#include "hangul/keyboard.h"

#include "hangul/hangul_image.h"
#include "platform/bios.h"

namespace hangul {

namespace {
constexpr std::uint8_t BIOS_KEYBOARD = 0x16;
constexpr std::uint8_t EXTENDED_READ = 0x10;
constexpr std::uint8_t EXTENDED_CHECK = 0x11;
constexpr std::uint8_t EXTENDED_SHIFT_STATUS = 0x12;
// Character byte of the keys of the separate cursor and editing block.
constexpr std::uint8_t CURSOR_BLOCK_CHARACTER = 0xE0;

platform::BiosRegisters keyboard_call(std::uint8_t function) {
    platform::BiosRegisters regs;
    regs.ax = static_cast<std::uint16_t>(function << 8);
    platform::bios_interrupt(BIOS_KEYBOARD, regs);
    return regs;
}
} // namespace

std::uint16_t read_key() {
    const std::uint16_t keystroke = keyboard_call(EXTENDED_READ).ax;
    const std::uint8_t character = keystroke & 0xFF;
    // No character, or the cursor block's E0h: the scan code alone, so both
    // cursor blocks give the same codes.
    if (character == 0 || character == CURSOR_BLOCK_CHARACTER)
        return static_cast<std::uint16_t>(keystroke & 0xFF00);
    return character;
}

std::uint16_t peek_key() {
    if (keyboard.forced_peek != 0) return keyboard.forced_peek;
    return keyboard_call(EXTENDED_CHECK).zero_flag ? 0 : 1;
}

std::uint16_t shift_state() { return keyboard_call(EXTENDED_SHIFT_STATUS).ax; }

std::uint16_t set_forced_peek(std::uint16_t value) {
    keyboard.forced_peek = value;
    return keyboard.forced_peek;
}

} // namespace hangul
