/*
 * Redraws one terminal line in place and builds the text that goes on it. A caller asks due()
 * first and calls draw() only on true, as draw() itself checks neither the interval nor shown_.
 * clear() has to run before other words go to the same stream, and does nothing when no line
 * stands there.
 */
#include "host/talvo/progress_line.h"

#include <algorithm>

namespace host::talvo {

ProgressLine::ProgressLine(std::FILE* err, bool shown, std::chrono::milliseconds interval,
                           bool first_at_once)
    : err_(err), interval_(interval), shown_(shown), first_at_once_(first_at_once),
      last_(std::chrono::steady_clock::now()) {}

bool ProgressLine::due() {
    if (!shown_) return false;
    const auto now = std::chrono::steady_clock::now();
    // last_ starts at construction, so without first_at_once_ the first line waits an interval
    // too. After clear() drawn_ is false again, and with first_at_once_ the next line is due at
    // once.
    if ((drawn_ || !first_at_once_) && now - last_ < interval_) return false;
    last_ = now;
    return true;
}

void ProgressLine::draw(const std::string& text) {
    std::fprintf(err_, "\r%s\x1b[K", text.c_str());
    std::fflush(err_);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", err_);
    std::fflush(err_);
    drawn_ = false;
}

std::string bar_text(int filled, int width) {
    width = std::max(width, 0);
    std::string text(static_cast<std::size_t>(width) + 2, '-');
    text.front() = '[';
    text.back() = ']';
    std::fill_n(text.begin() + 1, std::clamp(filled, 0, width), '#');
    return text;
}

std::string bar_line(const std::string& prefix, double fraction, const std::string& figures,
                     std::size_t columns) {
    const std::size_t words = prefix.size() + figures.size() + 3; // "[", "] "
    // With 35 characters of words, 80 columns leave 45, cut to a bar of 30, and 40 columns leave
    // 5, the narrowest bar. Comparing first keeps the unsigned difference from wrapping.
    const int width = columns > words ? static_cast<int>(std::min<std::size_t>(columns - words, BAR_WIDTH)) : 0;
    std::string line = prefix;
    if (width >= MIN_BAR_WIDTH)
        line += bar_text(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width), width) + " ";
    line += figures;
    if (line.size() > columns) line.resize(columns);
    return line;
}

std::string clock_text(machine::Units t) {
    // Part seconds are dropped, and minutes do not fold into hours: 75 minutes read 75:00.
    const machine::Units seconds = t / machine::PIT_INPUT_HZ;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string hours_clock_text(machine::Units t) {
    const machine::Units s = t / machine::PIT_INPUT_HZ;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60));
    return text;
}

} // namespace host::talvo
