#include "host/common/cli.h"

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

} // namespace host::cli
