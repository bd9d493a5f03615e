#include "host/common/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace host::cli {

namespace {

const Option* find(std::span<const Option> table, std::string_view name) {
    for (const Option& o : table)
        if ((!o.short_name.empty() && o.short_name == name) ||
            (!o.long_name.empty() && o.long_name == name))
            return &o;
    return nullptr;
}

bool is_option(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-'; }

// A finite number as strtod reads it, with nothing left over.
std::optional<double> real(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

Result<CommandLine> parse(std::span<const Option> table, std::span<const std::string> args) {
    CommandLine line;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || !is_option(arg)) {
            line.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const bool help = name == "-h" || name == "--help";
        if (help || name == "--version") {
            if (value) return Error{"option '" + name + "' takes no value"};
            line.request = help ? Request::help : Request::version;
            return line;
        }
        const Option* option = find(table, name);
        if (!option) return Error{"unknown option '" + arg + "'"};
        if (!option->takes_value) {
            if (value) return Error{"option '" + name + "' takes no value"};
            line.options.push_back({option->id, name, {}});
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                if (!option->missing.empty()) return Error{name + " " + std::string(option->missing)};
                return Error{"option '" + name + "' needs a value"};
            }
            value = args[++i];
        }
        line.options.push_back({option->id, name, std::move(*value)});
    }
    return line;
}

Result<CommandLine> parse(std::span<const Option> table, int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return parse(table, args);
}

std::string version_line(std::string_view program) {
    return std::string(program) + " " PT_VERSION "\n";
}

int refuse(std::FILE* err, std::string_view program, std::string_view message) {
    const std::string name(program);
    std::fprintf(err, "%s: %.*s\nTry '%s --help'.\n", name.c_str(), static_cast<int>(message.size()),
                 message.data(), name.c_str());
    return EXIT_USAGE;
}

std::optional<int> answer_early(const Result<CommandLine>& parsed, std::string_view program,
                                std::string_view usage, std::FILE* out, std::FILE* err) {
    if (!parsed.ok()) return refuse(err, program, parsed.error());
    switch (parsed.value().request) {
    case Request::run: return std::nullopt;
    case Request::help: std::fwrite(usage.data(), 1, usage.size(), out); return 0;
    case Request::version: std::fputs(version_line(program).c_str(), out); return 0;
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer(std::string_view text, std::int64_t min, std::int64_t max) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // Eighteen digits always fit; no option takes more.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> hex(std::string_view text, std::uint32_t max) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<double> seconds(std::string_view text) {
    const auto value = real(text);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

std::optional<double> decibels(std::string_view text) {
    const auto value = real(text);
    if (!value || std::fabs(*value) > MAX_GAIN_DB) return std::nullopt;
    return value;
}

} // namespace host::cli
