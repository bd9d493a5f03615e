#include "host/plom/render.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include "host/common/cli.h"
#include "host/common/screenshot.h"
#include "host/plom/console.h"
#include "host/plom/key_script.h"
#include "host/plom/runner.h"

namespace host::plom {

namespace {

namespace fs = std::filesystem;

constexpr char USAGE[] =
    "Usage: plom-render [--keys SCRIPT] [--program-dir DIR] [--cwd DIR] [--no-vga]\n"
    "                   [--memory-kb N] TEXTFILE\n"
    "Runs PLOM without a window.\n"
    "  --keys SCRIPT      keys to type, separated by white space; KEY,KEY,... is one\n"
    "                     burst typed at once; @FILE.png saves the screen when the\n"
    "                     program next waits for a key with the buffer empty.\n"
    "                     A key is a name, a single character or 0xHHHH (a BIOS\n"
    "                     keystroke word). Once the script is used up, the next key\n"
    "                     the program waits for is Esc.\n"
    "  --program-dir DIR  the program's directory (ENG.FNT, HAN.FNT, PLOM.CFG)\n"
    "  --cwd DIR          the DOS current directory (SPECIAL.FNT, HANJA.FNT);\n"
    "                     both default to the program directory of plom\n"
    "  --no-vga           the BIOS reports an EGA display\n"
    "  --memory-kb N      the memory DOS reports, in KB (1-2047)\n"
    "All other arguments go to the program as DOS paths (Z:\\...).\n";

// Feeds the script into the BIOS buffer whenever the program waits for a
// key with the buffer empty; takes the screenshots due at that moment.
class ScriptFeeder {
public:
    ScriptFeeder(std::vector<ScriptStep> steps, PlomPc& pc, std::FILE* err)
        : steps_(std::move(steps)), pc_(pc), err_(err) {}

    void on_wait() {
        while (next_ < steps_.size() && steps_[next_].kind == ScriptStep::Kind::screenshot) {
            const std::string& path = steps_[next_++].path;
            if (!save_screenshot(path, pc_.vga.screen_pixels()))
                std::fprintf(err_, "plom-render: cannot write screenshot %s\n", path.c_str());
        }
        if (next_ == steps_.size()) return;
        const ScriptStep& burst = steps_[next_++];
        std::size_t dropped = 0;
        for (std::uint16_t k : burst.keystrokes) dropped += pc_.keyboard.push_keystroke(k) ? 0 : 1;
        if (dropped != 0)
            std::fprintf(err_,
                         "plom-render: a burst of %zu keys: the BIOS buffer holds %zu, "
                         "the last %zu were lost\n",
                         burst.keystrokes.size(), machine::KEYBOARD_BUFFER_KEYSTROKES, dropped);
    }

    // Screenshots the program never came to.
    void report_untaken() const {
        for (std::size_t i = next_; i < steps_.size(); ++i)
            if (steps_[i].kind == ScriptStep::Kind::screenshot)
                std::fprintf(err_,
                             "plom-render: screenshot %s not taken: the program ended first\n",
                             steps_[i].path.c_str());
    }

private:
    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    PlomPc& pc_;
    std::FILE* err_;
};

bool parse_kb(std::string_view text, std::uint32_t& kb) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, kb);
    return ec == std::errc() && p == end && kb >= MIN_MEMORY_KB_FIGURE &&
           kb <= MAX_MEMORY_KB_FIGURE;
}

int refuse(std::FILE* err, const std::string& message) {
    return cli::refuse(err, "plom-render", message);
}

enum OptionId { KEYS, PROGRAM_DIR, CWD, NO_VGA, MEMORY_KB };

constexpr cli::Option OPTIONS[] = {
    {KEYS, "", "--keys", true, "needs a value"},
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

    RunOptions options;
    std::optional<fs::path> program_dir;
    std::vector<ScriptStep> steps;
    options.files = parsed.value().positionals;
    for (const cli::Match& option : parsed.value().options) {
        const std::string& value = option.value;
        switch (option.id) {
        case NO_VGA: options.vga = false; break;
        case KEYS: {
            auto script = parse_key_script(value);
            if (!script.ok()) return refuse(err, "--keys: " + script.error());
            steps.insert(steps.end(), script.value().begin(), script.value().end());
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
    options.program_dirs = program_dir ? single_program_dir(*program_dir) : default_program_dirs();

    PlomPc pc(options);
    ConsoleOutput console(out, colours);
    pc.runner.set_console([&](const char* bytes, std::size_t size, std::uint8_t attribute) {
        console.write(bytes, size, attribute);
    });
    ScriptFeeder feeder(std::move(steps), pc, err);
    pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
        if (turn == machine::HostTurn::key_wait) feeder.on_wait();
    });

    const int status = pc.run();
    console.finish();
    feeder.report_untaken();
    return status;
}

} // namespace host::plom
