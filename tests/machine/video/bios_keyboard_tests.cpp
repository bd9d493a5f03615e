/*
 * Drives the keyboard through interrupt 16h and checks what the calls return and what they leave
 * in the buffer. Keystrokes enter through push_keystroke, called by a test directly or by the
 * host's turn hook, which runs inside the interrupt call. Functions 10h and 11h then take or peek
 * at the oldest one. The keyboard must be attached to the machine before the first interrupt.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/video/bios_keyboard.h"
#include "machine/core/machine.h"

namespace {

class BiosKeyboardTest : public ::testing::Test {
protected:
    BiosKeyboardTest() { keyboard.attach(m); }
    // The function number goes into AH, so 10h becomes AX 1000h with AL zero. The answer comes
    // back in the same registers.
    machine::Registers int16(std::uint8_t function) {
        machine::Registers regs;
        regs.ax = static_cast<std::uint16_t>(function << 8);
        m.software_interrupt(0x16, regs);
        return regs;
    }

    machine::BiosKeyboard keyboard;
    machine::Machine m;
};

TEST_F(BiosKeyboardTest, BufferHoldsFifteenKeystrokesInOrder) {
    for (std::uint16_t k = 1; k <= 15; ++k) EXPECT_TRUE(keyboard.push_keystroke(k));
    EXPECT_FALSE(keyboard.push_keystroke(16)); // dropped, as a full buffer beeps
    EXPECT_EQ(keyboard.waiting(), 15u);
    // Ten reads leave 11 to 15, so ten more pushes fill the buffer again and 26 is refused. The 16
    // refused above is lost; the 16 read back below is the one pushed the second time.
    for (std::uint16_t k = 1; k <= 10; ++k) EXPECT_EQ(int16(0x10).ax, k);
    // Room again, and the order holds across the wrap of the ring.
    for (std::uint16_t k = 16; k <= 25; ++k) EXPECT_TRUE(keyboard.push_keystroke(k));
    EXPECT_FALSE(keyboard.push_keystroke(26));
    for (std::uint16_t k = 11; k <= 25; ++k) EXPECT_EQ(int16(0x10).ax, k);
    EXPECT_EQ(keyboard.waiting(), 0u);
}

TEST_F(BiosKeyboardTest, ReadGivesTheWordAsTheKeyboardMadeIt) {
    keyboard.push_keystroke(0x48E0); // grey Up: E0h character byte
    keyboard.push_keystroke(0x4800); // keypad Up
    EXPECT_EQ(int16(0x10).ax, 0x48E0);
    EXPECT_EQ(int16(0x10).ax, 0x4800);
}

TEST_F(BiosKeyboardTest, CheckReportsWithoutRemoving) {
    auto empty = int16(0x11);
    EXPECT_TRUE(empty.zero_flag);
    keyboard.push_keystroke(0x1E61);
    const auto waiting = int16(0x11);
    EXPECT_FALSE(waiting.zero_flag);
    EXPECT_EQ(waiting.ax, 0x1E61);
    EXPECT_EQ(keyboard.waiting(), 1u);
    EXPECT_EQ(int16(0x10).ax, 0x1E61);
}

TEST_F(BiosKeyboardTest, EachCallGivesTheHostAKeyCheckAndAnEmptyReadAKeyWait) {
    using machine::HostTurn;
    struct Case {
        std::uint8_t function;
        std::size_t keys_waiting;
        std::vector<HostTurn> turns;
    };
    const std::vector<Case> cases = {
        {0x11, 0, {HostTurn::key_check}},
        {0x11, 1, {HostTurn::key_check}},
        {0x12, 0, {HostTurn::key_check}},
        {0x10, 1, {HostTurn::key_check}},
        {0x10, 0, {HostTurn::key_check, HostTurn::key_wait}},
        {0x01, 0, {}}, // not an enhanced function
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.function));
        // A check leaves its key in the buffer, so without this the second 11h case would pass a
        // key on to the 12h case.
        keyboard.clear();
        for (std::size_t i = 0; i < c.keys_waiting; ++i) keyboard.push_keystroke(0x1E61);
        std::vector<HostTurn> turns;
        m.hooks().turn = [&](HostTurn turn, machine::Units) { turns.push_back(turn); };
        int16(c.function);
        EXPECT_EQ(turns, c.turns);
    }
}

TEST_F(BiosKeyboardTest, KeyTypedInTheKeyCheckIsSeenByThatCall) {
    m.hooks().turn = [&](machine::HostTurn turn, machine::Units) {
        // The turn has to come before the call looks at the buffer, or the zero flag would still
        // report it empty.
        if (turn == machine::HostTurn::key_check && keyboard.waiting() == 0)
            keyboard.push_keystroke(0x3F00);
    };
    const auto check = int16(0x11);
    EXPECT_FALSE(check.zero_flag);
    EXPECT_EQ(check.ax, 0x3F00);
}

TEST_F(BiosKeyboardTest, BlockingReadLetsTheHostTypeABurst) {
    int waits = 0;
    m.hooks().turn = [&](machine::HostTurn turn, machine::Units) {
        // Typing only in the wait keeps the buffer empty through the key check, so the read does
        // have to wait. Of the words 100h to 113h, 100h to 10Eh fit; the read takes the first and
        // leaves 14.
        if (turn != machine::HostTurn::key_wait) return;
        ++waits;
        for (std::uint16_t k = 0x100; k < 0x100 + 20; ++k) keyboard.push_keystroke(k);
    };
    EXPECT_EQ(int16(0x10).ax, 0x100);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(keyboard.waiting(), 14u); // the burst past 15 was dropped
}

TEST_F(BiosKeyboardTest, BlockingReadWithNoKeyToComeGivesEsc) {
    EXPECT_EQ(int16(0x10).ax, machine::KEYSTROKE_ESC); // no host hook
    int waits = 0;
    // A host that types nothing gets one wait, not an endless loop, and then the read returns Esc.
    m.hooks().turn = [&](machine::HostTurn turn, machine::Units) {
        waits += turn == machine::HostTurn::key_wait;
    };
    EXPECT_EQ(int16(0x10).ax, 0x011B);
    EXPECT_EQ(waits, 1);
}

TEST_F(BiosKeyboardTest, ShiftStatus) {
    keyboard.shift_status = 0x0104;
    EXPECT_EQ(int16(0x12).ax, 0x0104);
}

} // namespace
