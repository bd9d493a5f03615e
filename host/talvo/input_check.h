// The song and the bank looked at before the program sees them. A file
// that is plainly another kind (a bank given as the song, a text as the
// bank, a MIDI, VGM, WAV or FLAC file) is refused in one line unless the
// user forces it; an IMS song or a BNK bank with a fault the program does
// not catch itself gets a warning and plays as the program plays it; a
// file the program will say is "not found" although it is there gets the
// real reason. The program's own reading, messages and exit codes stay as
// they are.
#pragma once

#include <string>
#include <vector>

namespace host::talvo {

struct InputReport {
    // Why the run should not happen; empty when it may.
    std::vector<std::string> refusals;
    // Warnings and reasons for standard error, before the run.
    std::vector<std::string> notes;
};

// song and bank as the program will open them; shown names as given.
InputReport check_inputs(const std::string& song, const std::string& bank, bool force);

// For --port: a port the program's probe never tries, said in one line;
// "" for one it does.
std::string port_warning(unsigned port);

} // namespace host::talvo
