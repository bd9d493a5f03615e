#include "host/talvo/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>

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

// Columns of the terminal, less one so that the cursor never wraps.
std::size_t line_width(std::FILE* err) {
    winsize size{};
    if (::ioctl(::fileno(err), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 79;
    return std::max<std::size_t>(size.ws_col, NARROWEST_LINE + 1) - 1;
}

} // namespace

std::string status_text(const StatusFacts& facts) {
    const double ticks_per_second =
        static_cast<double>(machine::PIT_INPUT_HZ) / (facts.timer_divisor ? facts.timer_divisor : 65536);
    char tail[96];
    std::snprintf(tail, sizeof tail, "  %s / %s  %.1f ticks/s  %d voice%s",
                  clock_text(facts.elapsed_units).c_str(),
                  facts.total_units ? clock_text(*facts.total_units).c_str() : "--:--",
                  ticks_per_second, facts.voices, facts.voices == 1 ? "" : "s");
    return "talvo: " + std::to_string(facts.song_number) + "/" + std::to_string(facts.song_count) +
           " " + facts.name + tail;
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

void StatusLine::update(const StatusFacts& facts) {
    if (!line_.due()) return;
    std::string line = status_text(facts);
    const std::size_t width = line_width(err_);
    if (line.size() > width) line.resize(width);
    line_.draw(line);
}

} // namespace host::talvo
