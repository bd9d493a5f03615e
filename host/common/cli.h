// The command lines of every executable: a table of options, read the same
// way everywhere. An option is "-x" or "--name"; one that takes a value
// takes the next argument whatever it is, and a long one also takes
// "--name=value". "-h", "--help" and "--version" are there for every
// program and end the reading; "--" makes every later argument positional,
// and so is "-" alone. Repeated options are all kept, in order: the program
// decides whether the last wins or they add up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/result.h"

namespace host::cli {

// The exit status of a command line that is refused.
inline constexpr int EXIT_USAGE = 2;

struct Option {
    int id = 0;                  // the program's own name for it, usually an enum value
    std::string_view short_name; // "-b", or empty
    std::string_view long_name;  // "--bank", or empty
    bool takes_value = false;
    // When the value is missing: the name as typed, then this ("needs a
    // file"); empty: "option '--bank' needs a value".
    std::string_view missing = {};
};

// One option as given.
struct Match {
    int id = 0;
    std::string name;  // as typed, without "=value": "-b" or "--bank"
    std::string value; // empty for an option without a value
};

enum class Request { run, help, version };

struct CommandLine {
    Request request = Request::run;
    std::vector<Match> options;           // in command-line order
    std::vector<std::string> positionals; // in command-line order, "--" left out
};

// Errors name the option: "unknown option '--x'", "option '--bank' needs a
// value" (or the option's own missing text), "option '--help' takes no value".
Result<CommandLine> parse(std::span<const Option> table, std::span<const std::string> args);
// The arguments after argv[0].
Result<CommandLine> parse(std::span<const Option> table, int argc, char** argv);

// "NAME 0.1\n": the program name and the version of the build.
std::string version_line(std::string_view program);

// "NAME: message" and "Try 'NAME --help'." on err; returns EXIT_USAGE.
int refuse(std::FILE* err, std::string_view program, std::string_view message);

// What every program does first: usage on out for help, the version line
// on out, the refusal on err; returns the exit status then (0, 0, 2), and
// none when the program is to run.
std::optional<int> answer_early(const Result<CommandLine>& parsed, std::string_view program,
                                std::string_view usage, std::FILE* out, std::FILE* err);

// --- option values, typed: none when the text is not one -----------------
// Each program says in its own words what an option takes.

// Gains beyond this are no longer loudness but a mistake.
inline constexpr double MAX_GAIN_DB = 60.0;

// A whole number from min to max: decimal digits, with '-' in front for a
// negative one; nothing else, not even a space.
std::optional<std::int64_t> integer(std::string_view text, std::int64_t min, std::int64_t max);
// A hexadecimal number no greater than max, "0x" or "0X" in front or not.
std::optional<std::uint32_t> hex(std::string_view text, std::uint32_t max);
// A number of seconds, 0 or more, decimal fractions and exponents allowed.
std::optional<double> seconds(std::string_view text);
// Decibels from -MAX_GAIN_DB to MAX_GAIN_DB.
std::optional<double> decibels(std::string_view text);

} // namespace host::cli
