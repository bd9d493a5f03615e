// talvo: TALVO in real time on this computer's terminal. The machine's
// clock is paced by the sound card (or the host's steady clock); a key in
// the terminal or a stop signal ends the program its own way. With --bank
// it plays a list of songs, each one run of the program that ends by itself
// once the song is over and its tail has passed.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/common/result.h"
#include "host/talvo/session.h"

namespace host::talvo {

struct PlayOptions {
    // A playlist's bank; none: the arguments go to the program as they are.
    std::optional<std::string> bank;
    std::vector<std::string> arguments; // the songs of a playlist, else the program's
    double tail_seconds = DEFAULT_TAIL_SECONDS;
    bool loop = false;
    bool shuffle = false;
    bool exit_at_end = false;
    bool quiet = false;
    bool force = false; // play a file plainly of another kind as the program would
};

// The options, or a message saying what is wrong with the command line.
Result<PlayOptions> parse_play_arguments(const std::vector<std::string>& args);

// The command line of talvo; the program's console output goes to out,
// talvo's own messages and the status line to err. Returns the program's
// exit code (a playlist's: 0, or the last failing song's), 128 + N after
// stop signal N, or 2 for a command line it refuses.
int play_main(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace host::talvo
