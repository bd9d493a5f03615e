// plom-render's key scripts: whitespace-separated tokens, each a key name,
// a single printable character, 0xHHHH (a raw BIOS keystroke word) or
// @FILE (a screenshot; '@' alone is refused, the character is 0x0340);
// tokens joined by commas form one burst, typed at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/result.h"

namespace host::plom {

struct ScriptStep {
    enum class Kind { burst, screenshot };
    Kind kind = Kind::burst;
    std::vector<std::uint16_t> keystrokes; // burst: scan code << 8 | character
    std::string path;                      // screenshot
};

// The keystroke word of a key name (case-insensitive) or of a single
// printable character, as an enhanced keyboard gives it.
std::optional<std::uint16_t> keystroke_for_token(std::string_view token);

// The steps of a script, or a message naming the token at fault.
Result<std::vector<ScriptStep>> parse_key_script(std::string_view script);

// The names keystroke_for_token knows, for --help.
std::string key_names_help();

} // namespace host::plom
