#include "host/plom/render.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/data_files.h"
#include "host/common/screenshot.h"
#include "host/common/signals.h"
#include "host/plom/console.h"
#include "host/plom/key_script.h"
#include "host/plom/plom_pc.h"
#include "host/plom/text_file.h"

namespace host::plom {

namespace {

namespace fs = std::filesystem;

constexpr char USAGE[] =
    "Usage: plom-render [--keys SCRIPT] [--pages PREFIX] [--encoding ENC]\n"
    "                   [--program-dir DIR] [--settings FILE] [--cwd DIR] [--no-vga]\n"
    "                   [--memory-kb N] TEXTFILE\n"
    "Runs PLOM without a window.\n"
    "  --keys SCRIPT      keys to type, separated by white space; KEY,KEY,... is one\n"
    "                     burst typed at once; @FILE.png saves the screen when the\n"
    "                     program next waits for a key with the buffer empty.\n"
    "                     A key is a name, a single character or 0xHHHH (a BIOS\n"
    "                     keystroke word). Once the script is used up, the next key\n"
    "                     the program waits for is Esc.\n"
    "  --pages PREFIX     after the script, every page to PREFIX-001.png,\n"
    "                     PREFIX-002.png ..., paging with PgDn to the last page\n"
    "  --encoding ENC     the text's encoding: auto (the default), johab, utf-8 or\n"
    "                     euc-kr; other than Johab it is shown converted to Johab\n"
    "  --program-dir DIR  the program's directory (ENG.FNT, HAN.FNT, PLOM.CFG)\n"
    "  --settings FILE    PLOM.CFG read from and saved to FILE; without it and\n"
    "                     without --program-dir there is no settings file\n"
    "  --cwd DIR          the DOS current directory (SPECIAL.FNT, HANJA.FNT);\n"
    "                     both default to the program directory of plom\n"
    "  --no-vga           the BIOS reports an EGA display\n"
    "  --memory-kb N      the memory DOS reports, in KB (1-2047)\n"
    "All other arguments go to the program as DOS paths (Z:\\...).\n"
    "Exit status: the program's (0 after Esc, 1 after its message), 1 when a\n"
    "screenshot or page was not written, 2 for a bad command line.\n";

// Feeds the script into the BIOS buffer whenever the program waits for a
// key with the buffer empty; takes the screenshots due at that moment.
// With pages to write, once the script is used up: the screen at every
// wait, then PgDn, until PgDn leaves the screen as it was (the last page).
class ScriptFeeder {
public:
    ScriptFeeder(std::vector<ScriptStep> steps, std::optional<std::string> pages_prefix,
                 PlomPc& pc, std::FILE* err)
        : steps_(std::move(steps)), pages_prefix_(std::move(pages_prefix)), pc_(pc), err_(err) {}

    void on_wait() {
        while (next_ < steps_.size() && steps_[next_].kind == ScriptStep::Kind::screenshot) {
            const std::string& path = steps_[next_++].path;
            if (std::string why; !save_screenshot(path, pc_.vga.screen_pixels(), &why)) {
                std::fprintf(err_, "plom-render: cannot write screenshot %s: %s\n", path.c_str(),
                             why.c_str());
                ++not_written_;
            }
        }
        if (next_ == steps_.size()) {
            if (pages_prefix_) next_page();
            return;
        }
        const ScriptStep& burst = steps_[next_++];
        std::size_t dropped = 0;
        for (std::uint16_t k : burst.keystrokes) dropped += pc_.keyboard.push_keystroke(k) ? 0 : 1;
        if (dropped != 0)
            std::fprintf(err_,
                         "plom-render: a burst of %zu keys: the BIOS buffer holds %zu, "
                         "the last %zu were lost\n",
                         burst.keystrokes.size(), machine::KEYBOARD_BUFFER_KEYSTROKES, dropped);
    }

    // Screenshots the program never came to; whether every one was written.
    bool report_untaken() {
        for (std::size_t i = next_; i < steps_.size(); ++i)
            if (steps_[i].kind == ScriptStep::Kind::screenshot) {
                std::fprintf(err_,
                             "plom-render: screenshot %s not taken: the program ended first\n",
                             steps_[i].path.c_str());
                ++not_written_;
            }
        if (pages_prefix_ && !pages_done_) {
            std::fprintf(err_, "plom-render: the program ended before the last page\n");
            ++not_written_;
        }
        return not_written_ == 0;
    }

private:
    void next_page() {
        if (pages_done_) return;
        std::vector<std::uint8_t> screen = pc_.vga.screen_pixels();
        if (pages_written_ > 0 && screen == last_page_) {
            pages_done_ = true;
            pc_.keyboard.push_keystroke(machine::KEYSTROKE_ESC);
            return;
        }
        char number[16];
        std::snprintf(number, sizeof number, "-%03zu.png", ++pages_written_);
        const std::string path = *pages_prefix_ + number;
        if (std::string why; !save_screenshot(path, screen, &why)) {
            std::fprintf(err_, "plom-render: cannot write page %s: %s\n", path.c_str(), why.c_str());
            ++not_written_;
        }
        last_page_ = std::move(screen);
        pc_.keyboard.push_keystroke(PGDN_KEYSTROKE);
    }

    static constexpr std::uint16_t PGDN_KEYSTROKE = 0x5100;

    std::vector<ScriptStep> steps_;
    std::optional<std::string> pages_prefix_;
    std::size_t pages_written_ = 0;
    bool pages_done_ = false;
    std::vector<std::uint8_t> last_page_;
    std::size_t not_written_ = 0;
    std::size_t next_ = 0;
    PlomPc& pc_;
    std::FILE* err_;
};

bool parse_kb(std::string_view text, std::uint32_t& kb) {
    const auto value = cli::integer(text, MIN_MEMORY_KB_FIGURE, MAX_MEMORY_KB_FIGURE);
    if (value) kb = static_cast<std::uint32_t>(*value);
    return value.has_value();
}

bool names_png(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

int refuse(std::FILE* err, const std::string& message) {
    return cli::refuse(err, "plom-render", message);
}

enum OptionId { KEYS, PAGES, ENCODING, PROGRAM_DIR, SETTINGS, CWD, NO_VGA, MEMORY_KB };

constexpr cli::Option OPTIONS[] = {
    {KEYS, "", "--keys", true, "needs a value"},
    {PAGES, "", "--pages", true, "needs a value"},
    {ENCODING, "", "--encoding", true, "needs a value"},
    {SETTINGS, "", "--settings", true, "needs a value"},
    {PROGRAM_DIR, "", "--program-dir", true, "needs a value"},
    {CWD, "", "--cwd", true, "needs a value"},
    {NO_VGA, "", "--no-vga"},
    {MEMORY_KB, "", "--memory-kb", true, "needs a value"},
};

} // namespace

int render_main(int argc, char** argv, std::FILE* out, std::FILE* err, bool colours) {
    const auto parsed = cli::parse(OPTIONS, argc, argv);
    const std::string usage = USAGE + ("Key names: " + key_names_help() + "\n");
    if (auto code = cli::answer_early(parsed, "plom-render", usage, out, err)) return *code;

    signals::die_cleanly_on_signals();
    RunOptions options;
    std::optional<fs::path> program_dir;
    std::optional<fs::path> settings;
    std::optional<std::string> pages_prefix;
    EncodingChoice encoding;
    std::vector<ScriptStep> steps;
    for (const cli::Match& option : parsed.value().options) {
        const std::string& value = option.value;
        switch (option.id) {
        case NO_VGA: options.vga = false; break;
        case KEYS: {
            auto script = parse_key_script(value);
            if (!script.ok()) return refuse(err, "--keys: " + script.error());
            for (const ScriptStep& step : script.value())
                if (step.kind == ScriptStep::Kind::screenshot && !names_png(step.path))
                    return refuse(err, "--keys: a screenshot is written as PNG: '@" + step.path +
                                           "' needs a name ending in .png");
            steps.insert(steps.end(), script.value().begin(), script.value().end());
            break;
        }
        case PAGES:
            if (value.empty()) return refuse(err, "--pages needs a file name prefix");
            pages_prefix = value;
            break;
        case ENCODING:
            if (!parse_encoding(value, encoding))
                return refuse(err, "--encoding takes " + std::string(ENCODING_NAMES) + ", not '" +
                                       value + "'");
            break;
        case SETTINGS: {
            std::error_code ec;
            if (value.empty() || fs::is_directory(fs::path(value), ec))
                return refuse(err, "--settings needs a file, not '" + value + "'");
            settings = fs::absolute(fs::path(value), ec);
            break;
        }
        case MEMORY_KB: {
            std::uint32_t kb = 0;
            if (!parse_kb(value, kb))
                return refuse(err, "--memory-kb takes a whole number from 1 to 2047, not '" +
                                       value + "'");
            options.memory_kb = kb;
            break;
        }
        case PROGRAM_DIR:
        case CWD: {
            std::error_code ec;
            if (!fs::is_directory(fs::path(value), ec))
                return refuse(err, option.name + ": no such folder: " + value);
            const fs::path dir = fs::absolute(fs::path(value), ec);
            if (option.id == PROGRAM_DIR)
                program_dir = dir;
            else
                options.current_dir = dir;
            break;
        }
        }
    }
    // Scripted renders never read what someone saved in the window.
    options.program_dirs = program_dir ? single_program_dir(*program_dir) : default_program_dirs();
    if (settings || !program_dir) options.program_dirs.settings_file = settings.value_or(fs::path());

    // No screenshot over a text being shown.
    std::vector<fs::path> inputs(parsed.value().positionals.begin(), parsed.value().positionals.end());
    for (const ScriptStep& step : steps)
        if (step.kind == ScriptStep::Kind::screenshot)
            if (Status apart = check_not_an_input(step.path, inputs); !apart.ok()) {
                std::fprintf(err, "plom-render: %s\n", apart.error.c_str());
                return 1;
            }

    PlomPc pc(options);
    pc.machine().dos().on_write_failure = [err](const std::string& why) {
        std::fprintf(err, "plom-render: the settings could not be kept: %s\n", why.c_str());
    };
    std::vector<PreparedText> texts;
    std::vector<HostFile> files;
    for (const std::string& path : find_in_installed_samples(parsed.value().positionals)) {
        texts.push_back(prepare_text(path, encoding));
        for (const std::string& note : texts.back().notes)
            std::fprintf(err, "plom-render: %s\n", note.c_str());
        files.push_back(texts.back().file);
    }
    pc.set_files(files);
    ConsoleOutput console(out, colours);
    pc.runner.set_console([&](const char* bytes, std::size_t size, std::uint8_t attribute) {
        console.write(bytes, size, attribute);
    });
    ScriptFeeder feeder(std::move(steps), std::move(pages_prefix), pc, err);
    pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
        if (turn == machine::HostTurn::key_wait) feeder.on_wait();
    });

    const int status = pc.run();
    console.finish();
    const bool all_written = feeder.report_untaken();
    return status != 0 ? status : all_written ? 0 : 1;
}

} // namespace host::plom
