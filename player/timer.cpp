// Timer and tempo.
//
//   port 43h  timer command   0x36: channel 0, low then high byte, mode 3, binary
//   port 40h  channel 0       divisor low byte, then high byte (0 = 65536)
//   port 20h  interrupt controller   0x20: non-specific end of interrupt
#include "player/timer.h"

#include "platform/interrupts.h"
#include "platform/ports.h"
#include "player/player_image.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace player {

namespace {

constexpr std::uint16_t PIT_COMMAND_PORT = 0x43;
constexpr std::uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr std::uint8_t PIT_CHANNEL0_SQUARE_WAVE = 0x36;
constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
constexpr std::uint8_t PIC_END_OF_INTERRUPT = 0x20;
constexpr std::uint32_t SECONDS_PER_MINUTE = 60;

} // namespace

void set_timer_divisor(std::int32_t divisor) {
    timer.chain_accumulator = 0;
    timer.wait_ticks = 0;
    timer.timer_divisor = divisor;
    std::int32_t written = divisor;
    if (divisor == 0) timer.timer_divisor = MAX_TIMER_DIVISOR;
    if (timer.timer_divisor > MAX_TIMER_DIVISOR) {
        timer.timer_divisor = MAX_TIMER_DIVISOR;
        written = 0;
    }
    platform::port_out(PIT_COMMAND_PORT, PIT_CHANNEL0_SQUARE_WAVE);
    platform::port_out(PIT_CHANNEL0_PORT, static_cast<std::uint8_t>(written));
    platform::port_out(PIT_CHANNEL0_PORT, static_cast<std::uint8_t>(written >> 8));
}

std::int32_t tempo_divisor(std::uint32_t rate) {
    // No rate at all plays at the slowest rate, as rates of 18 or less do.
    if (rate == 0) return MAX_TIMER_DIVISOR;
    std::uint32_t divisor = PIT_CLOCK_HZ / rate;
    // Above 1193180 ticks a second the divisor is 0, which the timer counts
    // as 65536; only the rates between come up to the floor.
    if (divisor == 0) return 0;
    if (divisor < static_cast<std::uint32_t>(MIN_TEMPO_DIVISOR)) return MIN_TEMPO_DIVISOR;
    return static_cast<std::int32_t>(divisor);
}

void set_tempo(std::uint8_t integer, std::uint8_t fraction) {
    // T x (I + F/128) beats a minute, P ticks a beat; fits 32 bits for any bytes.
    const std::uint32_t tempo = header_basic_tempo();
    const std::uint32_t ticks_per_beat = header_ticks_per_beat();
    const std::uint32_t rate =
        ((tempo * integer + ((tempo * fraction) >> 7)) * ticks_per_beat) / SECONDS_PER_MINUTE;
    set_timer_divisor(tempo_divisor(rate));
}

void timer_install() {
    song.saved_timer_vector = platform::get_interrupt_vector(TIMER_VECTOR);
    platform::set_interrupt_vector(TIMER_VECTOR, platform::handler_address(timer_interrupt));
    set_timer_divisor(STANDARD_DIVISOR_REQUEST);
}

void timer_restore() {
    platform::set_interrupt_vector(TIMER_VECTOR, song.saved_timer_vector);
    set_timer_divisor(STANDARD_DIVISOR_REQUEST);
}

void arm_sequencer(std::int32_t wait) {
    timer.armed = 1;
    timer.wait_ticks = wait;
}

void disarm_sequencer() { timer.armed = 0; }

void timer_interrupt() {
    platform::disable_interrupts();
    ++timer.tick_count;
    if (timer.tick_count > timer.wait_ticks) {
        if (timer.armed == 1) timer.wait_ticks = sequencer_step();
        timer.tick_count = 0;
    }
    // The old clock runs once per 65536 timer clocks, one interrupt late.
    if (timer.chain_accumulator >= MAX_TIMER_DIVISOR) {
        platform::call_far_handler(song.saved_timer_vector);
        timer.chain_accumulator -= MAX_TIMER_DIVISOR;
    }
    timer.chain_accumulator += timer.timer_divisor;
    platform::port_out(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
    platform::enable_interrupts();
}

} // namespace player
