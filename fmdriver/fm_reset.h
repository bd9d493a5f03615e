// Chip reset and modes: the whole driver back to its defaults, melodic or
// percussive mode, and the silencing at the end of a run.
#pragma once

#include <cstdint>

namespace fmdriver {

// Clears the first bank, enables OPL3 mode on an OPL3, and resets every item
// of driver state: melodic mode, volumes 127, no bend, bend range 1,
// waveform selection on, the default instrument in every voice in use.
void fm_init();
// fm_init, then OPL3 mode off, leaving an OPL2-compatible chip keyed off.
void fm_shutdown();
// 0 melodic, any other value percussive; reloads the built-in instruments.
void fm_set_mode(std::uint8_t mode);
// Every volumes.voice_volume back to 127.
void fm_reset_volumes();

} // namespace fmdriver
