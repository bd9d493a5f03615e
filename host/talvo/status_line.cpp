#include "host/talvo/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "host/common/utf8.h"
#include "host/talvo/terminal.h"

namespace host::talvo {

namespace {

constexpr std::uint8_t KEY_ON_BASE = 0xB0;   // B0-B8: bit 5 keys the channel on
constexpr std::uint8_t KEY_ON_BIT = 0x20;
constexpr std::uint8_t RHYTHM_REGISTER = 0xBD; // bit 5 rhythm mode, bits 0-4 the drums
constexpr std::uint8_t RHYTHM_MODE_BIT = 0x20;
constexpr std::uint8_t DRUM_BITS = 0x1F;
constexpr int CHANNELS_PER_BANK = 9;
constexpr int FIRST_RHYTHM_CHANNEL = 6;
constexpr std::size_t NARROWEST_LINE = 20;

// Hangul, CJK and full-width forms take two columns of a terminal.
bool wide_character(std::uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The name as the terminal may see it: control characters and bytes that
// are no UTF-8 as \xNN.
std::string shown_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Step step = decode_utf8(name, i);
        if (step.kind != Utf8Step::Kind::character || step.code_point < 0x20 || step.code_point == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(name[i]));
            out += escaped;
            ++i;
            continue;
        }
        out.append(name.substr(i, step.length));
        i += step.length;
    }
    return out;
}

// Rows of the terminal (24 when it does not say).
std::size_t terminal_rows(std::FILE* err) {
    winsize size{};
    if (::ioctl(::fileno(err), TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 24;
    return size.ws_row;
}

} // namespace

std::size_t text_columns(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text, i);
        columns += step.kind == Utf8Step::Kind::character && wide_character(step.code_point) ? 2 : 1;
        i += step.kind == Utf8Step::Kind::character ? step.length : 1;
    }
    return columns;
}

std::string status_text(const StatusFacts& facts, std::size_t width) {
    const double ticks_per_second =
        static_cast<double>(machine::PIT_INPUT_HZ) / (facts.timer_divisor ? facts.timer_divisor : 65536);
    // Waiting for the key, or in the tail, the clock stays at the song's end.
    const machine::Units elapsed =
        facts.total_units ? std::min(facts.elapsed_units, *facts.total_units) : facts.elapsed_units;
    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "  %.1f ticks/s  %d voice%s", ticks_per_second, facts.voices,
                  facts.voices == 1 ? "" : "s");
    // What the keys have set comes before the tempo, which a narrow terminal cuts first.
    std::string tail = "  " + clock_text(elapsed) + " / " +
                       (facts.total_units ? clock_text(*facts.total_units) : "--:--");
    for (const std::string& mark : facts.marks) tail += "  " + mark;
    tail += tempo;
    const std::string head =
        "talvo: " + std::to_string(facts.song_number) + "/" + std::to_string(facts.song_count) + " ";
    std::string name = shown_name(facts.name);
    // A long name gives way to the clock: its end (the extension) is kept.
    const std::size_t fixed = head.size() + tail.size();
    if (width != 0 && fixed + text_columns(name) > width) {
        const std::size_t room = width > fixed + 3 ? width - fixed - 3 : 0;
        std::size_t cut = name.size();
        while (cut > 0 && text_columns(std::string_view(name).substr(cut)) < room) {
            --cut;
            while (cut > 0 && continuation(name[cut])) --cut;
        }
        if (text_columns(std::string_view(name).substr(cut)) > room) {
            ++cut;
            while (cut < name.size() && continuation(name[cut])) ++cut;
        }
        name = "..." + name.substr(cut);
    }
    return head + name + tail;
}

int sounding_voices(const machine::OplChip& chip) {
    const std::uint8_t rhythm = chip.reg(0, RHYTHM_REGISTER);
    const bool rhythm_mode = (rhythm & RHYTHM_MODE_BIT) != 0;
    const int banks = chip.kind() == machine::OplKind::opl3 ? 2 : 1;
    int voices = 0;
    for (int bank = 0; bank < banks; ++bank) {
        for (int channel = 0; channel < CHANNELS_PER_BANK; ++channel) {
            if (bank == 0 && rhythm_mode && channel >= FIRST_RHYTHM_CHANNEL) continue;
            if (chip.reg(bank, static_cast<std::uint8_t>(KEY_ON_BASE + channel)) & KEY_ON_BIT)
                ++voices;
        }
    }
    if (rhythm_mode) voices += std::popcount(static_cast<unsigned>(rhythm & DRUM_BITS));
    return voices;
}

StatusLine::StatusLine(std::FILE* err, bool wanted, std::chrono::milliseconds interval)
    : err_(err), line_(err, wanted && in_foreground(::fileno(err)), interval) {}

void StatusLine::update(const StatusFacts& facts, bool now) {
    if (!line_.shown() || (!line_.due() && !now)) return;
    // Columns less one, so that the cursor never wraps; never narrower than NARROWEST_LINE.
    const std::size_t width = std::max(line_columns(::fileno(err_)), NARROWEST_LINE);
    std::string line = status_text(facts, width);
    // Narrower still than the clock: what fits of it, a whole character at the end.
    if (text_columns(line) > width) {
        std::size_t cut = width;
        while (cut > 0 && continuation(line[cut])) --cut;
        line.resize(cut);
    }
    line_.draw(line);
    std::vector<std::string> view;
    if (view_) view = view_(width + 1, terminal_rows(err_));
    if (view.empty() && view_lines_ == 0) return;
    std::string out;
    for (const std::string& v : view) out += "\r\n" + v + "\x1b[K";
    // What is left of a longer view before goes, and the cursor goes back up.
    if (view.size() < view_lines_) out += "\x1b[J";
    if (!view.empty()) out += "\x1b[" + std::to_string(view.size()) + "A";
    view_lines_ = view.size();
    std::fputs(out.c_str(), err_);
    std::fflush(err_);
}

void StatusLine::clear() {
    if (view_lines_ > 0) {
        std::fputs("\r\x1b[J", err_);
        view_lines_ = 0;
    }
    line_.clear();
}

} // namespace host::talvo
