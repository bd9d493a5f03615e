/*
 * Sends mode sets and display combination requests through interrupt 10h and checks the returned
 * registers and the card behind them. The BIOS object works on the Vga it is built with, so a mode
 * set shows in vga.mode() and in the planes. Both are attached to one machine before a call is
 * made.
 */
#include <gtest/gtest.h>

#include <optional>

#include "machine/video/bios_video.h"
#include "machine/core/machine.h"
#include "machine/video/vga.h"

namespace {

class BiosVideoTest : public ::testing::Test {
protected:
    BiosVideoTest() {
        vga.attach(m);
        bios.attach(m);
    }
    machine::Registers int10(std::uint16_t ax, std::uint16_t bx = 0) {
        machine::Registers regs;
        regs.ax = ax;
        regs.bx = bx;
        m.software_interrupt(0x10, regs);
        return regs;
    }

    machine::Vga vga;
    // Takes a reference to vga, so it must stay declared after it.
    machine::BiosVideo bios{vga};
    machine::Machine m;
};

struct CombinationCase {
    std::optional<std::uint8_t> active;
    std::uint16_t ax;
    std::uint16_t bx;
};

TEST_F(BiosVideoTest, DisplayCombinationAnswers) {
    const CombinationCase cases[] = {
        {machine::DCC_VGA_COLOUR, 0x1A1A, 0x0008},
        {machine::DCC_EGA_COLOUR, 0x1A1A, 0x0004},
        {machine::DCC_VGA_MONO, 0x1A1A, 0x0007},
        {std::nullopt, 0x1A00, 0x5555}, // unsupported: nothing changes
    };
    for (const auto& c : cases) {
        bios.active_display_code = c.active;
        // BX starts as 5555h so that an untouched register can be told from an answer. A supported
        // call sets AL to 1Ah and replaces the whole of BX, giving 0008h for the colour VGA.
        const auto regs = int10(0x1A00, 0x5555);
        EXPECT_EQ(regs.ax, c.ax);
        EXPECT_EQ(regs.bx, c.bx);
    }
}

TEST_F(BiosVideoTest, DefaultIsAnActiveVgaColourDisplay) {
    EXPECT_EQ(int10(0x1A00).bx & 0xFF, machine::DCC_VGA_COLOUR);
}

TEST_F(BiosVideoTest, ModeSetSwitchesTheCard) {
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
    int10(0x0012);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_640X480X16);
    vga.set_plane_byte(2, 5, 0xAA);
    // Bit 7 of the mode keeps the display memory.
    int10(0x0092);
    EXPECT_EQ(vga.plane_byte(2, 5), 0xAA);
    int10(0x0012);
    EXPECT_EQ(vga.plane_byte(2, 5), 0x00);
    int10(0x0003);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
    // The accepted sets are 12h, 92h, 12h and 03h; the one that keeps memory counts too.
    EXPECT_EQ(bios.mode_set_count(), 4);
}

TEST_F(BiosVideoTest, ModesTheCardDoesNotDrawAreRefused) {
    int10(0x0013);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
    EXPECT_EQ(bios.mode_set_count(), 0);
}

} // namespace
