#include "host/talvo/controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace host::talvo {

namespace {

struct Sequence {
    std::string_view bytes;
    Control control;
    int value;
};

// The escape sequences terminals send for the keys we take, xterm's and
// the Linux console's.
constexpr std::array<Sequence, 14> SEQUENCES{{
    {"\x1b[D", Control::seek_by, -10},
    {"\x1b[C", Control::seek_by, 10},
    {"\x1bOD", Control::seek_by, -10},
    {"\x1bOC", Control::seek_by, 10},
    {"\x1b[1;2D", Control::seek_by, -60},
    {"\x1b[1;2C", Control::seek_by, 60},
    {"\x1b[5~", Control::seek_by, 60},
    {"\x1b[6~", Control::seek_by, -60},
    {"\x1b[H", Control::seek_start, 0},
    {"\x1bOH", Control::seek_start, 0},
    {"\x1b[1~", Control::seek_start, 0},
    {"\x1b[7~", Control::seek_start, 0},
    {"\x1b[2D", Control::seek_by, -60}, // Shift+Left on some terminals
    {"\x1b[2C", Control::seek_by, 60},
}};

// Length of the escape sequence at the start of s: ESC [ or ESC O, then
// parameters, then one final byte; a lone ESC is one byte.
std::size_t sequence_length(std::string_view s) {
    if (s.size() < 2 || (s[1] != '[' && s[1] != 'O')) return 1;
    std::size_t i = 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    return i < s.size() ? i + 1 : s.size();
}

} // namespace

std::vector<KeyCommand> decode_keys(const std::string& bytes) {
    std::vector<KeyCommand> commands;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        if (rest[0] == '\x1b') {
            const std::size_t n = sequence_length(rest);
            const std::string_view key = rest.substr(0, n);
            rest.remove_prefix(n);
            const auto known = std::find_if(SEQUENCES.begin(), SEQUENCES.end(),
                                            [key](const Sequence& s) { return s.bytes == key; });
            if (known != SEQUENCES.end())
                commands.push_back({known->control, known->value, std::string(key)});
            else
                commands.push_back({Control::end, 0, std::string(key)});
            continue;
        }
        const char c = rest[0];
        rest.remove_prefix(1);
        KeyCommand command{Control::end, 0, std::string(1, c)};
        if (c >= '0' && c <= '9') command = {Control::seek_tenth, c - '0', command.keys};
        else if (c == ' ') command.control = Control::pause;
        else if (c == '+' || c == '=') command.control = Control::louder;
        else if (c == '-' || c == '_') command.control = Control::softer;
        else if (c == 'm' || c == 'M') command.control = Control::mute;
        else if (c == 'r' || c == 'R') command.control = Control::repeat;
        else if (c == 'v' || c == 'V') command.control = Control::voice_view;
        commands.push_back(command);
    }
    return commands;
}

void Volume::louder() {
    if (muted) muted = false;
    else db = std::min(db + STEP_DB, MAX_DB);
}

void Volume::softer() {
    if (muted) muted = false;
    else db = std::max(db - STEP_DB, MIN_DB);
}

double Volume::factor() const { return muted ? 0.0 : std::pow(10.0, db / 20.0); }

std::string Volume::text() const {
    if (muted) return "muted";
    return "vol " + std::to_string(db) + " dB";
}

std::int16_t scaled_sample(std::int16_t sample, double factor) {
    const double v = std::round(sample * factor);
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

} // namespace host::talvo
