// The viewer program: its command line, start-up order and key loop, and
// the state the other viewer modules read (page colour, top line, the
// program's own path, the settings record).
#pragma once

#include <cstdint>

#include "viewer/settings.h"

namespace viewer {

inline constexpr std::int16_t PAGE_ROWS = 28;
inline constexpr std::int16_t PAGE_STEP = 27; // one row of overlap
inline constexpr std::int16_t MIN_MEMORY_KB = 60;
inline constexpr std::int16_t PROGRAM_PATH_BYTES = 128;

// Key codes as read_key gives them.
inline constexpr std::uint16_t KEY_ALT_S = 0x1F00;
inline constexpr std::uint16_t KEY_F5 = 0x3F00;
inline constexpr std::uint16_t KEY_F6 = 0x4000;
inline constexpr std::uint16_t KEY_UP = 0x4800;
inline constexpr std::uint16_t KEY_PGUP = 0x4900;
inline constexpr std::uint16_t KEY_DOWN = 0x5000;
inline constexpr std::uint16_t KEY_PGDN = 0x5100;
inline constexpr std::uint16_t KEY_CTRL_PGDN = 0x7600;
inline constexpr std::uint16_t KEY_CTRL_PGUP = 0x8400;
inline constexpr std::uint16_t KEY_ESC = 27;

struct ViewerState {
    // Background in the high nibble, foreground in the low one.
    std::uint8_t colour_attr = DEFAULT_COLOUR;
    // Line store slot shown in the first page row.
    std::int16_t top_line = 0;
    // Argument 0: the program's full DOS path.
    char program_path[PROGRAM_PATH_BYTES] = {};
    // The 256-byte settings record, allocated at start-up.
    std::uint8_t* settings_record = nullptr;
};

// The program's main routine: argv[1] the text file's DOS path. Returns the
// exit status (0 after Esc, 1 after a message or the usage).
int plom_main(int argc, char** argv);
// The coloured banner and the usage line.
void show_usage();

// The whole program image (the viewer's records and every Hangul library
// record) as the loader leaves it, without freeing anything: the host calls
// it before each run of plom_main.
void reset_program_image();

} // namespace viewer
