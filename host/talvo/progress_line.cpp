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

std::string bar_text(int filled) {
    std::string text(BAR_WIDTH + 2, '-');
    text.front() = '[';
    text.back() = ']';
    std::fill_n(text.begin() + 1, std::clamp(filled, 0, BAR_WIDTH), '#');
    return text;
}

std::string clock_text(machine::Units t) {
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
