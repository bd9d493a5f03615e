// One line on a terminal that says how far something has got: redrawn in
// place at most once an interval of real time, wiped before other words and
// at the end; the bar and the clocks the lines show.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "machine/core/clock.h"

namespace host::talvo {

class ProgressLine {
public:
    // Shown only when the caller says err is a terminal where the line
    // belongs; the first drawing at once, or only after an interval.
    ProgressLine(std::FILE* err, bool shown, std::chrono::milliseconds interval,
                 bool first_at_once = true);

    bool shown() const { return shown_; }
    // True (and the clock restarted) when the line is shown and due again.
    bool due();
    void draw(const std::string& text);
    void clear();

private:
    std::FILE* err_;
    std::chrono::milliseconds interval_;
    bool shown_;
    bool first_at_once_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
};

inline constexpr int BAR_WIDTH = 30;

// Narrower than this, a bar shows too little: the figures go alone.
inline constexpr int MIN_BAR_WIDTH = 5;

// "[####------]": filled of width marks (0 to width).
std::string bar_text(int filled, int width = BAR_WIDTH);

// "PREFIX[####--] FIGURES" fitted to columns: the bar (fraction 0 to 1 of
// it filled) takes the room the words leave, up to BAR_WIDTH, and goes when
// less than MIN_BAR_WIDTH is left; whatever is still too long is cut.
std::string bar_line(const std::string& prefix, double fraction, const std::string& figures,
                     std::size_t columns);

// "m:ss" of machine time, whole seconds.
std::string clock_text(machine::Units t);
// "h:mm:ss" of machine time, whole seconds.
std::string hours_clock_text(machine::Units t);

} // namespace host::talvo
