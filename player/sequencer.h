// The event sequencer: one event of the music data per call, driving the FM
// driver, and the delay that follows it.
#pragma once

#include <cstdint>

namespace player {

inline constexpr std::uint8_t SYSTEM_EXCLUSIVE = 0xF0;
inline constexpr std::uint8_t END_OF_SYSEX = 0xF7;
inline constexpr std::uint8_t DELAY_EXTEND = 0xF8; // 240 ticks, then more delay
inline constexpr std::uint8_t END_OF_SONG = 0xFC;
inline constexpr std::int32_t DELAY_EXTEND_TICKS = 240;

// Executes the next event; the ticks to wait before the next call (0 after
// END_OF_SONG, 1 when not playing or just ended). Timer interrupt only.
std::int32_t sequencer_step();

// Told, from inside the timer interrupt, the moment the song stops; what a
// host watches to know when the song has ended. Null: nobody is told. A hook
// for the host, not program state: the host sets it after reset_program_image
// (which clears it) and before talvo_main.
using SongEndListener = void (*)(void* context);
extern SongEndListener song_end_listener;
extern void* song_end_context;

} // namespace player
