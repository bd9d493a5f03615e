/*
 * Checks the card's planes, latches and graphics controller in 640x480 with 16 colours and in text
 * mode. Register writes choose how a memory write mixes its data with the four latches, and a
 * memory read loads those latches, so most tests set registers, read, write and then compare
 * planes. Block transfers are checked against a second card that gets the same work one byte at a
 * time. Access goes through the card itself, the machine's ports or the platform functions.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "machine/core/machine.h"
#include "machine/video/vga.h"
#include "platform/display.h"
#include "platform/platform.h"

namespace {

using machine::Vga;

class VgaTest : public ::testing::Test {
protected:
    VgaTest() {
        vga.attach(m);
        vga.set_mode(machine::VGA_MODE_640X480X16);
    }

    // One register through the word port: index low, value high.
    void gc(std::uint8_t index, std::uint8_t value) {
        m.out16(0x3CE, static_cast<std::uint16_t>(value << 8 | index));
    }
    void put_planes(std::uint16_t offset, const std::array<std::uint8_t, 4>& bytes) {
        for (int p = 0; p < 4; ++p) vga.set_plane_byte(p, offset, bytes[p]);
    }
    std::array<std::uint8_t, 4> planes_at(std::uint16_t offset) const {
        return {vga.plane_byte(0, offset), vga.plane_byte(1, offset), vga.plane_byte(2, offset),
                vga.plane_byte(3, offset)};
    }

    Vga vga;
    machine::Machine m;
};

// The registers are written in the listed order just after a mode set, so those not listed keep
// their reset values, such as FFh in the bit mask.
struct WriteCase {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> registers; // index, value
    std::uint8_t data;
    std::array<std::uint8_t, 4> planes; // after the write
};

// Latches loaded from planes F0h CCh AAh 0Fh before each write.
const WriteCase WRITE_CASES[] = {
    {"mode 0 replaces", {}, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
    {"mode 0 set/reset on planes 0 and 2", {{1, 0x05}, {0, 0x01}}, 0x3C, {0xFF, 0x3C, 0x00, 0x3C}},
    {"mode 0 rotates right by 3", {{3, 0x03}}, 0x81, {0x30, 0x30, 0x30, 0x30}},
    {"mode 0 AND", {{3, 0x08}}, 0x3C, {0x30, 0x0C, 0x28, 0x0C}},
    {"mode 0 OR", {{3, 0x10}}, 0x3C, {0xFC, 0xFC, 0xBE, 0x3F}},
    {"mode 0 XOR", {{3, 0x18}}, 0x3C, {0xCC, 0xF0, 0x96, 0x33}},
    {"mode 0 set/reset XOR", {{1, 0x0F}, {0, 0x03}, {3, 0x18}}, 0x00, {0x0F, 0x33, 0xAA, 0x0F}},
    {"mode 0 bit mask keeps latched pixels", {{8, 0x0F}}, 0x00, {0xF0, 0xC0, 0xA0, 0x00}},
    {"mode 0 rotate, XOR and bit mask", {{3, 0x1C}, {8, 0xF0}}, 0x0F, {0x00, 0x3C, 0x5A, 0xFF}},
    {"mode 1 writes the latches", {{5, 0x01}, {8, 0x00}, {3, 0x18}}, 0x12, {0xF0, 0xCC, 0xAA, 0x0F}},
    {"mode 2 colour from the data", {{5, 0x02}}, 0x0B, {0xFF, 0xFF, 0x00, 0xFF}},
    {"mode 2 bit mask", {{5, 0x02}, {8, 0x81}}, 0x05, {0xF1, 0x4C, 0xAB, 0x0E}},
    {"mode 2 does not rotate", {{5, 0x02}, {3, 0x01}}, 0x01, {0xFF, 0x00, 0x00, 0x00}},
    {"mode 3 data is the pixel mask, enable ignored", {{5, 0x03}, {0, 0x06}, {1, 0x00}}, 0xF0,
     {0x00, 0xFC, 0xFA, 0x0F}},
    {"mode 3 rotated data ANDed with bit mask", {{5, 0x03}, {0, 0x0F}, {3, 0x04}, {8, 0x3C}}, 0x0F,
     {0xF0, 0xFC, 0xBA, 0x3F}},
    {"mode 3 XOR", {{5, 0x03}, {0, 0x0F}, {3, 0x18}}, 0xFF, {0x0F, 0x33, 0x55, 0xF0}},
};

TEST_F(VgaTest, WriteModesFunctionsRotateAndBitMask) {
    for (const auto& c : WRITE_CASES) {
        SCOPED_TRACE(c.what);
        // Undoes the registers of the previous case. It also clears the planes, so it has to come
        // before they are filled.
        vga.set_mode(machine::VGA_MODE_640X480X16);
        put_planes(100, {0xF0, 0xCC, 0xAA, 0x0F});
        put_planes(200, {0x5A, 0x5A, 0x5A, 0x5A}); // what the target held does not count
        for (auto [index, value] : c.registers) gc(index, value);
        // Only the latches matter here, not the value returned. In the case with rotate, XOR and
        // bit mask F0h, data 0Fh rotated by 4 is F0h; XOR with plane 1's latch CCh gives 3Ch. The
        // mask takes the high four bits from that and the low four from the latch, which makes
        // 3Ch.
        vga.read(100);
        vga.write(200, c.data);
        EXPECT_EQ(planes_at(200), c.planes);
    }
}

// The same bytes in both cards' planes, different from byte to byte.
void fill_pattern(Vga& card) {
    // i * 37 alone repeats every 256 bytes in eight bits; adding i >> 8 sets those repeats apart,
    // so offset 0 of plane 0 holds 0 and offset 256 holds 1. A block written to the wrong page is
    // then noticed.
    for (int p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < machine::VGA_PLANE_BYTES; ++i)
            card.set_plane_byte(p, static_cast<std::uint16_t>(i),
                                static_cast<std::uint8_t>(i * 37 + p * 91 + (i >> 8)));
}

TEST_F(VgaTest, ReadThenWriteIsAReadAndAWriteForEachByte) {
    const std::uint8_t values[] = {0x3C, 0xFF, 0x00, 0x81, 0x5A, 0x0F, 0xF0, 0x07, 0xE1};
    const std::uint16_t start = 0xFF9F; // rows of 3, 80 apart: the last wraps to offset 0
    std::vector<std::vector<std::pair<std::uint8_t, std::uint8_t>>> settings;
    for (const auto& c : WRITE_CASES) settings.push_back(c.registers);
    settings.push_back({{5, 0x0B}, {2, 0x05}, {7, 0x0B}}); // read mode 1, write mode 3
    settings.push_back({{5, 0x03}, {0, 0x0A}, {3, 0x15}, {8, 0x7E}}); // OR, rotate 5
    for (const auto& registers : settings) {
        for (bool text : {false, true}) {
            // Fresh cards: a text mode read leaves the latches as they were.
            auto run = std::make_unique<Vga>(), bytewise = std::make_unique<Vga>();
            for (Vga* card : {run.get(), bytewise.get()}) {
                // The mode comes first because a graphics mode set clears the planes and resets
                // the controller, which would undo the pattern and the registers.
                card->set_mode(text ? machine::VGA_MODE_TEXT : machine::VGA_MODE_640X480X16);
                fill_pattern(*card);
                for (auto [index, value] : registers)
                    card->out16(0x3CE, static_cast<std::uint16_t>(value << 8 | index), 0);
            }
            // The arguments are the start, the distance between rows, the bytes in a row, the
            // number of rows, the values and the step from one row's values to the next.
            run->read_then_write(start, 80, 3, 3, values, 3);
            for (int r = 0; r < 3; ++r)
                for (int b = 0; b < 3; ++b) {
                    // The cast wraps as the card's 16-bit offsets do: the third row starts at
                    // FF9Fh + A0h = 1003Fh, which becomes 003Fh.
                    const auto offset = static_cast<std::uint16_t>(start + 80 * r + b);
                    bytewise->read(offset);
                    bytewise->write(offset, values[3 * r + b]);
                }
            for (int p = 0; p < 4; ++p) {
                // Whole planes are compared, so a stray write outside the block fails too. The
                // latches must end as the last byte's read left them.
                EXPECT_EQ(run->plane(p), bytewise->plane(p));
                EXPECT_EQ(run->latch(p), bytewise->latch(p));
            }
        }
    }
}

TEST_F(VgaTest, PlatformBlockGoesRowByRowAndByteByByte) {
    // Rows 3 bytes wide, 80 apart; the second block repeats one row's values.
    const std::uint8_t values[] = {0x80, 0x3C, 0x01, 0xFF, 0x00, 0x18, 0x42, 0x24, 0xC3};
    machine::Machine bytewise_machine;
    Vga bytewise;
    bytewise.attach(bytewise_machine);
    bytewise.set_mode(machine::VGA_MODE_640X480X16);
    for (machine::Machine* mm : {&m, &bytewise_machine}) {
        mm->out16(0x3CE, 0x0305); // write mode 3
        mm->out16(0x3CE, 0x0D00); // set/reset colour 13
        mm->out16(0x3CE, 0x1003); // OR
    }
    fill_pattern(vga);
    fill_pattern(bytewise);
    // The platform functions work on the attached machine, so the block calls reach vga and the
    // loops below reach the other card.
    platform::attach(&m);
    platform::vram_read_then_write(1000, 80, 3, 3, values, 3);
    // A value step of 0 uses the first three values for both rows, which is why the matching loop
    // reads values[b].
    platform::vram_read_then_write(2000, 80, 3, 2, values, 0);
    platform::attach(&bytewise_machine);
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 3; ++b) {
            const auto offset = static_cast<std::uint16_t>(1000 + 80 * r + b);
            platform::vram_read(offset);
            platform::vram_write(offset, values[3 * r + b]);
        }
    for (int r = 0; r < 2; ++r)
        for (int b = 0; b < 3; ++b) {
            const auto offset = static_cast<std::uint16_t>(2000 + 80 * r + b);
            platform::vram_read(offset);
            platform::vram_write(offset, values[b]);
        }
    // Detaches before bytewise_machine is destroyed at the end of the test, so that the platform
    // keeps no pointer to it.
    platform::attach(nullptr);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(vga.plane(p), bytewise.plane(p));
        EXPECT_EQ(vga.latch(p), bytewise.latch(p));
    }
    EXPECT_EQ(m.now(), bytewise_machine.now()); // display accesses take no machine time
}

TEST_F(VgaTest, EveryReadLoadsAllFourLatches) {
    put_planes(7, {0x11, 0x22, 0x33, 0x44});
    // Register 4 picks the plane whose byte the read returns, here plane 2. The other three are
    // latched all the same.
    gc(4, 2);
    EXPECT_EQ(vga.read(7), 0x33);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga.latch(p), 0x11 * (p + 1));
    // A latched copy: write mode 1 moves the four planes of byte 7 to byte 9.
    gc(5, 0x01);
    vga.write(9, 0);
    EXPECT_EQ(planes_at(9), planes_at(7));
}

// Compare goes to register 2 and dont_care to register 7. A set bit in dont_care means that the
// plane is compared; a clear bit leaves it out.
struct CompareCase {
    std::uint8_t compare;
    std::uint8_t dont_care;
    std::uint8_t result;
};

TEST_F(VgaTest, ReadMode1ComparesColours) {
    // Pixels from the left: colours 7 3 5 1 6 2 4 0.
    put_planes(40, {0xF0, 0xCC, 0xAA, 0x00});
    const CompareCase cases[] = {
        {5, 0x0F, 0x20}, {0, 0x0F, 0x01}, {7, 0x0F, 0x80}, {8, 0x0F, 0x00},
        {1, 0x01, 0xF0}, // plane 0 alone: the odd colours
        {8, 0x07, 0x01}, // plane 3 ignored: 8 counts as 0
        {9, 0x00, 0xFF}, // nothing compared: every pixel matches
    };
    gc(5, 0x08);
    for (const auto& c : cases) {
        gc(2, c.compare);
        gc(7, c.dont_care);
        // For colour 5 with all planes compared, planes 0 and 2 must be 1 and planes 1 and 3 must
        // be 0: F0h & 33h & AAh & FFh = 20h, the third pixel from the left.
        EXPECT_EQ(vga.read(40), c.result) << int{c.compare} << "/" << int{c.dont_care};
    }
    // A comparing read still latches the plain plane bytes, not the result.
    EXPECT_EQ(vga.latch(1), 0xCC);
}

TEST_F(VgaTest, ByteAndWordPortWritesReachTheSameRegisters) {
    m.out8(0x3CE, 8);
    m.out8(0x3CF, 0x42);
    EXPECT_EQ(vga.gc_register(8), 0x42);
    gc(0, 0x0C);
    EXPECT_EQ(vga.gc_register(0), 0x0C);
    // The index stays where the last write left it.
    EXPECT_EQ(m.in8(0x3CE), 0);
    EXPECT_EQ(m.in8(0x3CF), 0x0C);
    EXPECT_EQ(vga.gc_register(8), 0x42);
}

TEST_F(VgaTest, ModeSetsClearThePlanesAndResetTheController) {
    put_planes(1234, {1, 2, 3, 4});
    // Both registers are moved off their reset values first, or the checks below would pass
    // without a reset.
    gc(5, 0x03);
    gc(8, 0x00);
    vga.set_mode(machine::VGA_MODE_640X480X16);
    EXPECT_EQ(planes_at(1234), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(vga.gc_register(5), 0x00);
    EXPECT_EQ(vga.gc_register(8), 0xFF);
}

TEST_F(VgaTest, TextModeDoesNotDecodeTheGraphicsWindow) {
    put_planes(10, {0xFF, 0, 0, 0});
    vga.set_mode(machine::VGA_MODE_TEXT);
    EXPECT_EQ(vga.mode(), machine::VGA_MODE_TEXT);
    EXPECT_EQ(vga.read(10), 0xFF);
    // Plane 0 holds FFh too, as this mode set leaves the planes alone, so the read above cannot
    // show by itself that the window is closed. The ignored write can.
    vga.write(10, 0x00);
    EXPECT_EQ(vga.plane_byte(0, 10), 0xFF);
    EXPECT_EQ(vga.plane_byte(1, 10), 0x00);
}

TEST_F(VgaTest, PixelsAreColourIndicesFromTheFourPlanes) {
    // Byte 80 * 2 + 1: pixels 8-15 of row 2.
    put_planes(161, {0x80, 0x80, 0x00, 0x81});
    // The leftmost pixel is bit 7, and plane p gives bit p of the colour. Pixel 8 is set in planes
    // 0, 1 and 3, so 1 + 2 + 8 = 0Bh; pixel 15 is bit 0, set in plane 3 alone, so 8.
    EXPECT_EQ(vga.pixel(8, 2), 0x0B);
    EXPECT_EQ(vga.pixel(15, 2), 0x08);
    EXPECT_EQ(vga.pixel(9, 2), 0);
    const auto screen = vga.screen_pixels();
    ASSERT_EQ(screen.size(), 640u * 480u);
    EXPECT_EQ(screen[2 * 640 + 8], 0x0B);
    EXPECT_EQ(screen[2 * 640 + 15], 0x08);
}

TEST_F(VgaTest, ProcessorReachesThePlanesThroughTheMachine) {
    // In write mode 2 the low four bits of the data are a colour for all eight pixels of the byte,
    // so one write of 0Eh colours pixels 0 to 7.
    gc(5, 0x02);
    m.display_memory()->write(0, 0x0E);
    EXPECT_EQ(vga.pixel(0, 0), 0x0E);
    EXPECT_EQ(vga.pixel(7, 0), 0x0E);
}

} // namespace
