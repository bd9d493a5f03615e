// Timer and tempo: the player's handler on the PC timer interrupt, which
// steps the sequencer once the last event's delay has passed and keeps the
// previous (system clock) handler running at its own 18.2 Hz.
#pragma once

#include <cstdint>

namespace player {

inline constexpr std::uint32_t PIT_CLOCK_HZ = 1193180; // as the tempo formula uses it
inline constexpr std::int32_t MAX_TIMER_DIVISOR = 0x10000;
// 1193180 / 18.2; the clamp makes it 65536.
inline constexpr std::int32_t STANDARD_DIVISOR_REQUEST = 0x10017;
// Fastest rate a tempo event gets: about 1550 ticks a second, above any
// real song's, and a period longer than the handler's longest step (an
// instrument change, some 650 port accesses).
inline constexpr std::int32_t MIN_TEMPO_DIVISOR = 768;
inline constexpr std::uint8_t TIMER_VECTOR = 8;

// The handler's rate and counters.
struct TimerState {
    std::int32_t chain_accumulator = 0; // timer clocks towards the next chained call
    std::int32_t timer_divisor = 0;     // 1..65536, as programmed
    std::int32_t wait_ticks = 0;        // interrupts to let pass before the next step
    std::int32_t tick_count = 0;        // interrupts since the last step
    std::int32_t armed = 0;             // 1: the handler may step the sequencer
};

// Saves vector 8 in the SongState, installs timer_interrupt, standard rate.
void timer_install();
// The saved vector back, standard rate.
void timer_restore();
// Resets the handler's counters and programs channel 0 (0 and values above
// 65536 program 65536).
void set_timer_divisor(std::int32_t divisor);
// A tempo event's integer and fraction (1/128) bytes, against the song's
// basic tempo and ticks per beat.
void set_tempo(std::uint8_t integer, std::uint8_t fraction);
// The divisor set_tempo programs for a rate in ticks per second.
std::int32_t tempo_divisor(std::uint32_t rate);
void arm_sequencer(std::int32_t wait);
void disarm_sequencer();
// The handler on vector 8; never called directly.
void timer_interrupt();

} // namespace player
