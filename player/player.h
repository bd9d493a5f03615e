// The player program: command line, messages, start-up order, the wait for
// a key, and the shut-down that gives the timer back.
#pragma once

#include <cstdint>

namespace player {

// Timer interrupts before the first event is executed, less one.
inline constexpr std::int32_t FIRST_WAIT = 10;

// The program's main routine; argv[1] the IMS file's and argv[2] the BNK
// file's DOS path. Returns the exit code: 0 after playback, else the
// length of the message printed last.
int talvo_main(int argc, char** argv);

// The whole program image (the song, the timer and every driver record) as
// the loader leaves it, without freeing anything, and the song-end hook
// cleared: the host calls it before each run of talvo_main.
void reset_program_image();

} // namespace player
