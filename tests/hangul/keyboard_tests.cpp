/*
 * Checks how BIOS keystrokes become key codes and how peeking, forcing a peek and waiting behave.
 * Tests push words into the fixture's keyboard, call read_key or peek_key, and use waiting() to
 * see what was consumed. With nothing queued, read_key gives the host a key_wait turn, which the
 * last two tests hook to supply keys or withhold them.
 */
#include "hangul_fixture.h"

namespace {

using namespace hangul;
using hangul_test::HangulFixture;

using Keyboard = HangulFixture;

struct KeyCase {
    std::uint16_t keystroke; // scan code << 8 | character, as the BIOS holds it
    std::uint16_t key;
    const char* what;
};

// A low byte of 00h keeps the whole word, a low byte of E0h is cleared (48E0h gives 4800h, the
// same as the keypad key), and the other low bytes stand alone without their scan code.
constexpr KeyCase KEY_CASES[] = {
    {0x1E61, 0x0061, "a"},
    {0x1E41, 0x0041, "Shift+A"},
    {0x1C0D, 0x000D, "Enter"},
    {0xE00D, 0x000D, "keypad Enter"},
    {0x011B, 0x001B, "Esc"},
    {0x3F00, 0x3F00, "F5"},
    {0x4000, 0x4000, "F6"},
    {0x1F00, 0x1F00, "Alt+S"},
    {0x4800, 0x4800, "keypad Up"},
    {0x48E0, 0x4800, "grey Up"},
    {0x5100, 0x5100, "keypad PgDn"},
    {0x51E0, 0x5100, "grey PgDn"},
    {0x8400, 0x8400, "keypad Ctrl+PgUp"},
    {0x84E0, 0x8400, "grey Ctrl+PgUp"},
    {0x00E0, 0x0000, "E0h typed as Alt+2,2,4"},
    {0x00A1, 0x00A1, "a character above 7Fh"},
};

TEST_F(Keyboard, ReadKeyTurnsKeystrokesIntoKeyCodes) {
    for (const auto& c : KEY_CASES) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(keyboard.push_keystroke(c.keystroke));
        EXPECT_EQ(read_key(), c.key);
        EXPECT_EQ(keyboard.waiting(), 0u);
    }
}

TEST_F(Keyboard, PeekSeesAKeyWithoutTakingIt) {
    EXPECT_EQ(peek_key(), 0);
    keyboard.push_keystroke(0x48E0);
    keyboard.push_keystroke(0x011B);
    EXPECT_EQ(peek_key(), 1);
    EXPECT_EQ(peek_key(), 1);
    EXPECT_EQ(keyboard.waiting(), 2u);
    EXPECT_EQ(read_key(), 0x4800);
    EXPECT_EQ(read_key(), 0x001B);
    EXPECT_EQ(peek_key(), 0);
}

TEST_F(Keyboard, ForcedPeekOverridesTheBiosUntilCleared) {
    EXPECT_EQ(set_forced_peek(0x4800), 0x4800);
    EXPECT_EQ(peek_key(), 0x4800); // nothing waiting
    keyboard.push_keystroke(0x1E61);
    EXPECT_EQ(peek_key(), 0x4800); // a key waiting
    // Zero means nothing is forced, so peek_key goes back to the queue, where the key pushed
    // meanwhile still waits.
    EXPECT_EQ(set_forced_peek(0), 0);
    EXPECT_EQ(peek_key(), 1);
    EXPECT_EQ(read_key(), 0x0061);
}

TEST_F(Keyboard, ShiftStateIsTheBiosWord) {
    keyboard.shift_status = 0x0A03;
    EXPECT_EQ(shift_state(), 0x0A03);
}

TEST_F(Keyboard, ReadWaitsThroughTheHostForAKey) {
    int waits = 0;
    machine.hooks().turn = [&](machine::HostTurn turn, machine::Units) {
        if (turn != machine::HostTurn::key_wait) return;
        ++waits;
        // Two keys in one wait: the second read must take its key from the queue without waiting
        // again.
        keyboard.push_keystroke(0x3F00);
        keyboard.push_keystroke(0x4000);
    };
    EXPECT_EQ(read_key(), 0x3F00);
    EXPECT_EQ(read_key(), 0x4000);
    EXPECT_EQ(waits, 1);
}

TEST_F(Keyboard, ReadWithNoKeyLeftGivesEsc) {
    int waits = 0;
    machine.hooks().turn = [&](machine::HostTurn turn, machine::Units) {
        waits += turn == machine::HostTurn::key_wait;
    };
    EXPECT_EQ(read_key(), 0x001B);
    EXPECT_EQ(waits, 1);
}

} // namespace
