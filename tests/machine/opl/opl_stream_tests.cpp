// Timed feeding: samples up to a machine time, writes from the sample their
// time falls in, and the chip front's write listener driving the stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/core/machine.h"
#include "machine/opl/opl_chip.h"
#include "machine/opl/opl_stream.h"

namespace {

using machine::Machine;
using machine::OplChip;
using machine::OplKind;
using machine::OplStream;
using machine::Units;

// Channel 0 as a loud sine whose key-on is left to the test. At reset every
// output is 0; the sample after the key-on's own is not (the envelope reaches
// the output a sample late, the sine then at its first step).
void set_up_sine(OplStream& s, Units t) {
    const std::uint8_t regs[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                    {0x60, 0x00}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F},
                                    {0xC0, 0x30}, {0xA0, 0x00}};
    for (const auto& r : regs) s.write(t, 0, r[0], r[1]);
}

std::size_t first_sound(const std::vector<std::int16_t>& stereo) {
    for (std::size_t i = 0; i < stereo.size(); i += 2)
        if (stereo[i] != 0) return i / 2;
    return stereo.size() / 2;
}

TEST(OplStream, RendersEverySampleThatStartsBeforeTheTime) {
    // Sample n covers units [24n, 24n + 24).
    const struct {
        Units t;
        std::uint64_t total;
    } steps[] = {{0, 0}, {1, 1}, {24, 1}, {25, 2}, {48, 2}, {49, 3}, {49, 3}, {2400, 100},
                 {2401, 101}, {100, 101}};
    OplStream s(OplKind::opl3);
    std::vector<std::int16_t> out;
    std::uint64_t total = 0;
    for (const auto& step : steps) {
        total += s.render_until(step.t, out);
        EXPECT_EQ(total, step.total) << "t " << step.t;
        EXPECT_EQ(s.next_sample(), step.total);
        EXPECT_EQ(out.size(), 2 * step.total);
    }
}

TEST(OplStream, WriteTakesEffectFromTheSampleItsTimeFallsIn) {
    for (Units t : {Units{2400}, Units{2401}, Units{2423}, Units{2424}, Units{5}}) {
        OplStream s(OplKind::opl3);
        s.write(0, 1, 0x05, 0x01);
        set_up_sine(s, 0);
        s.write(t, 0, 0xB0, 0x30); // key on, block 4
        std::vector<std::int16_t> out;
        s.render_until(4000, out);
        EXPECT_EQ(first_sound(out), t / 24 + 1) << "t " << t;
        EXPECT_EQ(s.pending_writes(), 0u);
    }
}

TEST(OplStream, WritesWaitAcrossRendersAndKeepTheirOrder) {
    OplStream s(OplKind::opl3);
    s.write(0, 1, 0x05, 0x01);
    set_up_sine(s, 0);
    // Two writes in one sample: the later one wins.
    s.write(4800, 0, 0x43, 0x3F);
    s.write(4810, 0, 0x43, 0x00);
    s.write(4800, 0, 0xB0, 0x31); // key on, block 4, F-number 256
    std::vector<std::int16_t> out;
    s.render_until(2400, out); // samples 0..99
    EXPECT_EQ(s.pending_writes(), 3u);
    s.render_until(9600, out);
    EXPECT_EQ(first_sound(out), 201u);
    std::int16_t loudest = 0;
    for (std::int16_t v : out) loudest = std::max(loudest, v);
    EXPECT_GT(loudest, 4000);
}

TEST(OplStream, WriteForASampleAlreadyRenderedActsOnTheNextOne) {
    OplStream s(OplKind::opl3);
    s.write(0, 1, 0x05, 0x01);
    set_up_sine(s, 0);
    std::vector<std::int16_t> out;
    s.render_until(1000, out); // samples 0..41
    s.write(500, 0, 0xB0, 0x30);
    s.render_until(2000, out);
    EXPECT_EQ(first_sound(out), 43u);
}

TEST(OplStream, FollowsTheChipFrontsWritesAtTheirPortTimes) {
    Machine m;
    OplChip chip(OplKind::opl2);
    chip.attach(m, 0x388);
    OplStream s(OplKind::opl2);
    chip.set_write_listener([&s](const machine::OplRegisterWrite& w) { s.write(w); });
    const std::uint8_t regs[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                    {0x60, 0x00}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F},
                                    {0xC0, 0x00}, {0xA0, 0x00}};
    for (const auto& r : regs) {
        m.out8(0x388, r[0]);
        m.out8(0x389, r[1]);
    }
    while (m.now() < 1000) m.in8(0x388);
    m.out8(0x388, 0xB0);
    const Units key_on = m.now();
    m.out8(0x389, 0x30);
    std::vector<std::int16_t> out;
    s.render_until(m.now() + 2400, out);
    EXPECT_EQ(first_sound(out), key_on / 24 + 1);
}

// A copy of a stream, queued writes and all, is a snapshot: both run on alike.
TEST(OplStream, CopyWithQueuedWritesRunsOnAsTheOriginal) {
    OplStream s(OplKind::opl3);
    set_up_sine(s, 0);
    s.write(0, 0, 0xB0, 0x31);
    std::vector<std::int16_t> out;
    s.render_until(2400, out);
    s.write(3000, 0, 0xA0, 0x80); // still queued at the copy
    s.write(4000, 0, 0xB0, 0x11);
    OplStream copy = s;
    std::vector<std::int16_t> a, b;
    s.render_until(9600, a);
    copy.render_until(9600, b);
    EXPECT_EQ(copy.pending_writes(), 0u);
    EXPECT_EQ(a, b);
    EXPECT_NE(first_sound(a), a.size() / 2);
}

} // namespace
