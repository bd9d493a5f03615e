// TALVO's image: the player's records (the song, the timer handler's
// counters) and the driver's, gathered in one value. A fresh TalvoImage is
// the program as the loader leaves it; saving and loading it copy the whole
// program, which is what a reset, a snapshot and its restore are.
#pragma once

#include "fmdriver/driver_image.h"
#include "player/song.h"
#include "player/timer.h"

namespace player {

// The player's own records.
struct PlayerImage {
    SongState song;
    TimerState timer;
};

extern PlayerImage player_image;

// The modules' names for their records, resolved at compile time.
inline constexpr SongState& song = player_image.song;
inline constexpr TimerState& timer = player_image.timer;

// The whole program.
struct TalvoImage {
    fmdriver::DriverImage driver;
    PlayerImage player;
};

// The program's records as they stand, as one value.
TalvoImage save_image();
// Every record of the program from the value; nothing is freed or touched
// on the machine.
void load_image(const TalvoImage& image);
// The same, but the song's memory stays this run's: an image saved by
// another run of the same files loads into this one (its pointers lead
// into the memory of the run that saved it, and are never followed).
// Nothing is loaded, and false returned, when the two runs' songs differ
// in header, size or instrument counts.
bool load_image_into_run(const TalvoImage& image);

} // namespace player
