// talvo's live status line: one line on standard error when it is a
// terminal of ours, redrawn in place a few times a second of real time and
// wiped at the end, under the program's own messages.
//
//   talvo: 2/5 ode.ims  0:12 / 1:03  96.0 ticks/s  4 voices
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "host/talvo/progress_line.h"
#include "machine/core/clock.h"
#include "machine/opl/opl_chip.h"

namespace host::talvo {

struct StatusFacts {
    std::size_t song_number = 1; // from 1
    std::size_t song_count = 1;
    std::string name;            // the song's file name
    machine::Units elapsed_units = 0;
    // When the run ends; none: past the hour a run may last ("--:--").
    std::optional<machine::Units> total_units;
    std::uint32_t timer_divisor = 65536; // the PIT's: its interrupts are the song's ticks
    int voices = 0;
    // What the listener has set, shown after the times: "paused", "muted",
    // "vol -6 dB", "repeat", "2 underruns"; empty for none.
    std::vector<std::string> marks;
};

// The line's text, without any terminal control: the clock never past the
// total, control characters (and bytes that are no UTF-8) in the name as
// \xNN, and a name too long for width columns (0: any) shortened from
// its start.
std::string status_text(const StatusFacts& facts, std::size_t width = 0);

// Columns a UTF-8 text takes on a terminal.
std::size_t text_columns(std::string_view text);

// Voices keyed on now: melodic channels with their key-on bit (both banks of
// an OPL3), and in rhythm mode the five drums for channels 6 to 8.
int sounding_voices(const machine::OplChip& chip);

class StatusLine {
public:
    // Shown only when wanted and err is a terminal in our foreground.
    StatusLine(std::FILE* err, bool wanted,
               std::chrono::milliseconds interval = std::chrono::milliseconds(250));

    bool shown() const { return line_.shown(); }
    // Drawn at once the first time (or when now), then at most once an interval.
    void update(const StatusFacts& facts, bool now = false);
    void clear();
    // Lines drawn under the status line from the next update on (none: just
    // the line), made for the terminal's size when it is due.
    using ViewSource = std::function<std::vector<std::string>(std::size_t columns, std::size_t rows)>;
    void set_view(ViewSource view) { view_ = std::move(view); }

private:
    std::FILE* err_;
    ProgressLine line_;
    ViewSource view_;
    std::size_t view_lines_ = 0; // drawn under the line last time
};

} // namespace host::talvo
