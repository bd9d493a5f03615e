// talvo's live view of the voices (v): one line per FM voice of the mode the
// song plays in, with the note it plays (name and octave), its instrument
// and a bar of its loudness, the drums by name in percussive mode. Drawn
// under the status line; it fits 80x24 and gives up voices and bar on a
// smaller terminal.
//
//   1   C#4  piano     ##########
//   BD       bassdrum  ###
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "machine/core/clock.h"
#include "machine/opl/opl_stream.h"
#include "player/player_image.h"

namespace host::talvo {

struct VoiceLine {
    std::string label;      // "1".."18", or BD SD TOM TC HH
    std::string note;       // "C#4" while keyed on, else empty
    std::string instrument; // the song's name of the voice's timbre; "-" for the built-in one
    int level = 0;          // 0..100, from the carrier's envelope (0 without a card)
};

// The voices of the program's image as it stands (a live one: its song's
// memory is read) and the chip's envelopes.
std::vector<VoiceLine> voice_lines(const player::TalvoImage& image,
                                   const machine::OplStream* stream);

// The voices as they sound now: the sound card's queue holds the machine's
// last fraction of a second, so the view shows the voices as they were when
// the sound leaving the device was made, not as they stand.
class HeardVoices {
public:
    // The voices at machine time t (a time before the last one taken, a
    // seek back, starts the record again).
    void take(machine::Units t, std::vector<VoiceLine> voices);
    // Those taken last at or before t; the oldest kept when none is that
    // old; null when none is kept.
    const std::vector<VoiceLine>* at(machine::Units t) const;
    void clear() { taken_.clear(); }

private:
    std::deque<std::pair<machine::Units, std::vector<VoiceLine>>> taken_;
};

// The view's lines for a terminal of columns x rows (the status line takes
// one row): at most rows - 1 lines, each at most columns - 1 wide.
std::vector<std::string> voice_view_text(const std::vector<VoiceLine>& voices,
                                         std::size_t columns, std::size_t rows);

} // namespace host::talvo
