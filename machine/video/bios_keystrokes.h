// The keystroke words of a US enhanced (101/102-key) keyboard as its BIOS
// puts them in the buffer (bios_keyboard.h): scan code in the high byte,
// character in the low byte (0 for keys without one, E0h for the separate
// cursor block). Hosts turn their own key events into these.
#pragma once

#include <cstdint>

namespace machine {

struct PcKey {
    std::uint8_t scan = 0;
    // Keystroke words; 0: the combination gives no keystroke. For the
    // keypad the shift column holds the digit that NumLock gives.
    std::uint16_t normal = 0, shift = 0, ctrl = 0, alt = 0;
};

// A key of the main block, the function keys or the keypad by its scan code;
// nullptr for none (and for the shift, lock and modifier keys).
const PcKey* pc_key(std::uint8_t scan);
// A key of the separate cursor and editing block (Insert ... Right, keypad
// Enter and keypad /) by its scan code as the keypad gives it.
const PcKey* grey_key(std::uint8_t scan);

struct PcModifiers {
    bool shift = false, ctrl = false, alt = false, num_lock = false, caps_lock = false;
};

// The word a key gives with the modifiers (Alt before Ctrl before Shift);
// 0 when it gives none. NumLock (or Shift) turns keypad keys into digits;
// CapsLock (or Shift) gives capital letters.
std::uint16_t pc_keystroke(const PcKey& key, PcModifiers mods);

// The keystroke of a printable ASCII character (20h-7Eh) typed on its key,
// with Shift where the character needs it; 0 for other bytes.
std::uint16_t keystroke_for_character(char c);

// Keypad scan codes.
inline constexpr std::uint8_t SCAN_KEYPAD_FIRST = 0x47;
inline constexpr std::uint8_t SCAN_KEYPAD_LAST = 0x53;

} // namespace machine
