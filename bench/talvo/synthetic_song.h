// The benchmarks' synthetic song: nine voices changing notes sixteen times
// a beat at 96 ticks a second, instrument changes, bends and volumes, with
// a bank of four instruments named inst0..inst3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchtalvo {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int SONG_SECONDS = 600; // of note steps; every event costs an interrupt more
inline constexpr int VOICES = 9;

struct Song {
    Bytes bytes;
    int events = 0;
};

// song_seconds of notes; variant picks another melody.
Song long_song(int song_seconds = SONG_SECONDS, int variant = 0);
Bytes bank();

} // namespace benchtalvo
