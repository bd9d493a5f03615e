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

// True while the main routine waits for its key, between the sequencer's
// arming and disarming: there its one platform call is the console status
// check, so every key check taken there has the same call stack and locals
// whatever the song's time. A host may load the program image saved at one
// such key check at another (a snapshot's restore), and at no other point.
bool waiting_for_key();

// The whole program image (the song, the timer and every driver record) as
// the loader leaves it, without freeing anything, and the song-end hook
// cleared: the host calls it before each run of talvo_main.
void reset_program_image();

} // namespace player
