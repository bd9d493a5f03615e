// The enhanced keyboard's keystroke words, as hosts type them.
#include <gtest/gtest.h>

#include "machine/video/bios_keystrokes.h"

namespace machine {
namespace {

TEST(BiosKeystrokes, CharactersTypedOnTheMainBlock) {
    EXPECT_EQ(keystroke_for_character(' '), 0x3920);
    EXPECT_EQ(keystroke_for_character('z'), 0x2C7A);
    EXPECT_EQ(keystroke_for_character('?'), 0x353F);
    EXPECT_EQ(keystroke_for_character('\x1F'), 0);
    EXPECT_EQ(keystroke_for_character('\x7F'), 0);
    // Every printable character has a key, and gives itself.
    for (int c = 0x20; c <= 0x7E; ++c)
        EXPECT_EQ(keystroke_for_character(static_cast<char>(c)) & 0xFF, c);
}

} // namespace
} // namespace machine
