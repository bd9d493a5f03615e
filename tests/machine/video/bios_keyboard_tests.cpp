#include <gtest/gtest.h>

#include "machine/video/bios_keyboard.h"
#include "machine/core/machine.h"

namespace {

class BiosKeyboardTest : public ::testing::Test {
protected:
    BiosKeyboardTest() { keyboard.attach(m); }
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

TEST_F(BiosKeyboardTest, CheckOnAnEmptyBufferDoesNotAskTheHost) {
    int waits = 0;
    keyboard.on_wait_for_key = [&] { ++waits; };
    EXPECT_TRUE(int16(0x11).zero_flag);
    EXPECT_EQ(waits, 0);
}

TEST_F(BiosKeyboardTest, BlockingReadLetsTheHostTypeABurst) {
    int waits = 0;
    keyboard.on_wait_for_key = [&] {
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
    keyboard.on_wait_for_key = [&] { ++waits; };
    EXPECT_EQ(int16(0x10).ax, 0x011B);
    EXPECT_EQ(waits, 1);
}

TEST_F(BiosKeyboardTest, ShiftStatus) {
    keyboard.shift_status = 0x0104;
    EXPECT_EQ(int16(0x12).ax, 0x0104);
}

} // namespace
