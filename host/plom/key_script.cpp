// Key scripts for plom-render: names of the keys the viewer knows (and a
// few more), single characters and raw keystroke words.
#include "host/plom/key_script.h"

#include <array>
#include <cctype>

#include "machine/video/bios_keystrokes.h"

namespace host::plom {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint16_t keystroke;
};

// Keystroke words as the enhanced keyboard gives them; the plain cursor
// names are the keypad's (NumLock off), the Grey ones the separate block's.
constexpr std::array<NamedKey, 38> NAMED_KEYS{{
    //  name          keystroke        index
    {"Esc", 0x011B},          //  0
    {"Enter", 0x1C0D},        //  1
    {"Space", 0x3920},        //  2
    {"Tab", 0x0F09},          //  3
    {"Backspace", 0x0E08},    //  4
    {"Up", 0x4800},           //  5
    {"Down", 0x5000},         //  6
    {"Left", 0x4B00},         //  7
    {"Right", 0x4D00},        //  8
    {"PgUp", 0x4900},         //  9
    {"PgDn", 0x5100},         // 10
    {"Home", 0x4700},         // 11
    {"End", 0x4F00},          // 12
    {"CtrlPgUp", 0x8400},     // 13
    {"CtrlPgDn", 0x7600},     // 14
    {"GreyUp", 0x48E0},       // 15
    {"GreyDown", 0x50E0},     // 16
    {"GreyLeft", 0x4BE0},     // 17
    {"GreyRight", 0x4DE0},    // 18
    {"GreyPgUp", 0x49E0},     // 19
    {"GreyPgDn", 0x51E0},     // 20
    {"GreyHome", 0x47E0},     // 21
    {"GreyEnd", 0x4FE0},      // 22
    {"GreyCtrlPgUp", 0x84E0}, // 23
    {"GreyCtrlPgDn", 0x76E0}, // 24
    {"AltS", 0x1F00},         // 25
    {"F1", 0x3B00},           // 26
    {"F2", 0x3C00},           // 27
    {"F3", 0x3D00},           // 28
    {"F4", 0x3E00},           // 29
    {"F5", 0x3F00},           // 30
    {"F6", 0x4000},           // 31
    {"F7", 0x4100},           // 32
    {"F8", 0x4200},           // 33
    {"F9", 0x4300},           // 34
    {"F10", 0x4400},          // 35
    {"F11", 0x8500},          // 36
    {"F12", 0x8600},          // 37
}};
static_assert(NAMED_KEYS.size() == 38);

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::uint16_t> raw_keystroke(std::string_view token) {
    if (token.size() < 3 || token.size() > 6 || token[0] != '0' ||
        (token[1] != 'x' && token[1] != 'X'))
        return std::nullopt;
    std::uint16_t value = 0;
    for (char c : token.substr(2)) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) return std::nullopt;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::optional<std::uint16_t> keystroke_for_token(std::string_view token) {
    if (token.size() == 1) {
        const std::uint16_t k = machine::keystroke_for_character(token[0]);
        return k != 0 ? std::optional<std::uint16_t>(k) : std::nullopt;
    }
    for (const auto& key : NAMED_KEYS)
        if (iequal(key.name, token)) return key.keystroke;
    return raw_keystroke(token);
}

Result<std::vector<ScriptStep>> parse_key_script(std::string_view script) {
    std::vector<ScriptStep> steps;
    std::size_t i = 0;
    std::size_t position = 0; // of the word, counting from 1
    while (i < script.size()) {
        if (is_space(script[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < script.size() && !is_space(script[end])) ++end;
        const std::string_view word = script.substr(i, end - i);
        i = end;
        ++position;

        if (word[0] == '@') {
            if (word.size() == 1)
                return Error{"token " + std::to_string(position) +
                             " is '@' without a file name (the character @ is 0x0340)"};
            if (word.find(',') != std::string_view::npos)
                return Error{"a screenshot cannot be part of a burst: '" + std::string(word) + "'"};
            steps.push_back({ScriptStep::Kind::screenshot, {}, std::string(word.substr(1))});
            continue;
        }
        ScriptStep burst;
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = word.find(',', from);
            const std::string_view token = word.substr(from, comma - from);
            if (token.empty())
                return Error{"empty key in burst '" + std::string(word) + "'"};
            if (token.size() > 1 && token[0] == '@')
                return Error{"a screenshot cannot be part of a burst: '" + std::string(word) + "'"};
            const auto key = keystroke_for_token(token);
            if (!key)
                return Error{"unknown key name '" + std::string(token) + "'"};
            burst.keystrokes.push_back(*key);
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        steps.push_back(std::move(burst));
    }
    return steps;
}

std::string key_names_help() {
    std::string names;
    for (const auto& key : NAMED_KEYS) {
        if (!names.empty()) names += ' ';
        names += key.name;
    }
    return names;
}

} // namespace host::plom
