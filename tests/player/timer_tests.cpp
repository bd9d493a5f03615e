// The timer interrupt handler: divisors from tempo events, the first event
// on the 11th interrupt, the old clock kept at 18.2 Hz, install and restore.
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

using player::song;

// Sits in front of the timer's ports and records what reaches them.
class PitSpy : public machine::PortDevice {
public:
    explicit PitSpy(machine::Pit& pit) : pit_(pit) {}
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;

    std::uint8_t in8(std::uint16_t port, machine::Units t) override { return pit_.in8(port, t); }
    void out8(std::uint16_t port, std::uint8_t value, machine::Units t) override {
        writes.emplace_back(port, value);
        pit_.out8(port, value, t);
    }

private:
    machine::Pit& pit_;
};

class Timer : public PlayerTest {
protected:
    PitSpy pit_spy{m.pit()};

    void SetUp() override {
        PlayerTest::SetUp();
        m.attach_ports(0x40, 0x43, &pit_spy);
    }

    // Each status poll without a key lets exactly one timer interrupt in.
    void interrupts(int count) {
        for (int i = 0; i < count; ++i) ASSERT_FALSE(m.console_input_status());
    }

    void set_header_tempo(std::uint16_t tempo, std::uint8_t ticks_per_beat) {
        song.header[player::HEADER_BASIC_TEMPO] = static_cast<std::uint8_t>(tempo);
        song.header[player::HEADER_BASIC_TEMPO + 1] = static_cast<std::uint8_t>(tempo >> 8);
        song.header[player::HEADER_TICKS_PER_BEAT] = ticks_per_beat;
    }

    using PortWrites = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    static PortWrites divisor_writes(std::uint8_t low, std::uint8_t high) {
        return {{0x43, 0x36}, {0x40, low}, {0x40, high}};
    }
};

TEST_F(Timer, TempoEventsGiveTheirDivisor) {
    struct Case {
        std::uint16_t tempo;
        std::uint8_t integer, fraction, ticks_per_beat;
        std::int32_t divisor;
    };
    const Case cases[] = {
        {120, 1, 0, 48, 12428},    // 96 ticks a second
        {120, 1, 64, 48, 8285},    // 144
        {120, 1, 0, 24, 24857},    // 48
        {1, 200, 200, 60, 5936},   // both bytes whole: 201 ticks a second
        {60, 1, 0, 18, 65536},     // 18 ticks a second: clamped to the standard rate
        {120, 0, 0, 48, 65536},    // rate 0: slowest
        {120, 1, 0, 0, 65536},     // no ticks per beat
        {10, 1, 0, 5, 65536},      // product below 60
        {1500, 1, 0, 60, 795},     // fast but allowed
        {1554, 1, 0, 60, player::MIN_TEMPO_DIVISOR}, // 767 raised to the floor
        {65535, 1, 0, 255, player::MIN_TEMPO_DIVISOR},     // 278535: divisor 4, raised
        {65535, 255, 255, 255, 65536}, // the largest product: divisor 0, counted as 65536
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo * 1000 + c.ticks_per_beat);
        set_header_tempo(c.tempo, c.ticks_per_beat);
        pit_spy.writes.clear();
        player::set_tempo(c.integer, c.fraction);
        EXPECT_EQ(player::timer.timer_divisor, c.divisor);
        EXPECT_EQ(m.pit().divisor(), static_cast<std::uint32_t>(c.divisor));
        std::uint32_t written = c.divisor == 65536 ? 0 : c.divisor;
        EXPECT_EQ(pit_spy.writes, divisor_writes(written & 0xFF, written >> 8));
    }
}

TEST_F(Timer, InstallAndRestoreAsk65559AndProgram65536) {
    player::timer_install();
    EXPECT_EQ(pit_spy.writes, divisor_writes(0, 0));
    EXPECT_EQ(player::timer.timer_divisor, 65536);
    EXPECT_NE(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
    EXPECT_EQ(song.saved_timer_vector.offset, machine::BIOS_CLOCK_HANDLER.offset);
    EXPECT_EQ(song.saved_timer_vector.selector, machine::BIOS_CLOCK_HANDLER.selector);

    player::set_timer_divisor(12428);
    EXPECT_EQ(m.pit().divisor(), 12428u);
    pit_spy.writes.clear();
    player::timer_restore();
    EXPECT_EQ(pit_spy.writes, divisor_writes(0, 0));
    EXPECT_EQ(m.pit().divisor(), 65536u);
    EXPECT_EQ(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
}

TEST_F(Timer, FirstEventOnThe11thInterruptAndDelayZeroOnTheNext) {
    ImsFile ims;
    ims.music = {0x90, 0x3C, 0x64, 0x00, 0x91, 0x3C, 0x64, 0x01, 0x92, 0x3C, 0x64, 0x00};
    start_driver();
    load(ims);
    player::timer_install();
    player::arm_sequencer(player::FIRST_WAIT);
    std::vector<int> struck_at; // interrupt number at which each voice was keyed on
    for (int n = 1; n <= 16; ++n) {
        interrupts(1);
        for (std::uint32_t v = struck_at.size(); v < 3; ++v)
            if (fmdriver::pitch.voice_key_on[v]) struck_at.push_back(n);
    }
    // Delay 0: the next interrupt; delay 1: the second.
    EXPECT_EQ(struck_at, (std::vector<int>{11, 12, 14}));
}

TEST_F(Timer, PreviousHandlerKeepsItsRateOneInterruptLate) {
    player::timer_install();
    const std::uint32_t start = m.bios_ticks();
    interrupts(1);
    EXPECT_EQ(m.bios_ticks(), start); // never on the first interrupt
    interrupts(9);
    EXPECT_EQ(m.bios_ticks(), start + 9);

    // 96 interrupts a second for 10 seconds: the clock still counts 18.2 a
    // second, each call one interrupt after its 65536 clocks were complete.
    player::set_timer_divisor(12428);
    const std::uint32_t before = m.bios_ticks();
    const std::uint32_t eois_before = m.eoi_count();
    interrupts(960);
    EXPECT_EQ(m.bios_ticks() - before, 959u * 12428u / 65536u);
    // Every interrupt is acknowledged, the chained ones twice.
    EXPECT_EQ(m.eoi_count() - eois_before, 960u + (m.bios_ticks() - before));
}

TEST_F(Timer, TempoChangeDropsTheClocksCountedSoFar) {
    ImsFile ims;
    ims.music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x7F};
    start_driver();
    load(ims);
    player::timer_install();
    interrupts(2);
    const std::uint32_t ticks = m.bios_ticks(); // the second interrupt chained
    player::arm_sequencer(0);
    interrupts(1); // the tempo event: its chained call, due, is skipped
    EXPECT_EQ(player::timer.timer_divisor, 12428);
    EXPECT_EQ(m.bios_ticks(), ticks);
    EXPECT_EQ(player::timer.wait_ticks, 0x7F); // the step's delay overwrote the reset
    interrupts(5); // 6 x 12428 clocks: only now are 65536 complete
    EXPECT_EQ(m.bios_ticks(), ticks);
    interrupts(1);
    EXPECT_EQ(m.bios_ticks(), ticks + 1);
}

TEST_F(Timer, DisarmedHandlerOnlyCountsAndChains) {
    ImsFile ims;
    ims.music = {0x90, 0x3C, 0x64, 0x00, 0x91, 0x3C, 0x64, 0x00};
    start_driver();
    load(ims);
    player::timer_install();
    interrupts(5); // installed, not armed
    EXPECT_EQ(song.position, 0);
    player::arm_sequencer(0);
    interrupts(1);
    EXPECT_EQ(song.position, 4);
    player::disarm_sequencer();
    const std::uint32_t ticks = m.bios_ticks();
    interrupts(5);
    EXPECT_EQ(song.position, 4);
    EXPECT_EQ(m.bios_ticks(), ticks + 5);
}

} // namespace
} // namespace playertest
