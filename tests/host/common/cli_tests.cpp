#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/common/cli.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace host::cli;
using host::Result;

enum { ALPHA, BANK, TITLE };

constexpr Option OPTIONS[] = {
    {ALPHA, "-a", "--alpha"},
    {BANK, "-b", "--bank", true},
    {TITLE, "", "--title", true, "needs a text"},
};

// A command line as text: "help", "version", or the options as
// "id:name=value" and the positionals as [name], in order.
std::string shown(const Result<CommandLine>& parsed) {
    if (!parsed.ok()) return "error: " + parsed.error();
    const CommandLine& line = parsed.value();
    if (line.request == Request::help) return "help";
    if (line.request == Request::version) return "version";
    std::string text;
    for (const Match& m : line.options)
        text += std::to_string(m.id) + ":" + m.name + "=" + m.value + " ";
    for (const std::string& p : line.positionals) text += "[" + p + "] ";
    return text;
}

TEST(CommandLine, OptionsValuesAndPositionals) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--bank", "x.bnk", "song"}, "1:--bank=x.bnk [song] "},
        {{"--bank=x.bnk", "song"}, "1:--bank=x.bnk [song] "},
        {{"-b", "x.bnk"}, "1:-b=x.bnk "},
        {{"--bank="}, "1:--bank= "},
        {{"--bank=a=b"}, "1:--bank=a=b "},
        // A value is the next argument, whatever it looks like.
        {{"--bank", "--alpha", "-b", "-3"}, "1:--bank=--alpha 1:-b=-3 "},
        // Repeats are all kept, in order; options and positionals mix.
        {{"a", "--alpha", "b", "-a", "--bank", "1", "--bank=2"},
         "0:--alpha= 0:-a= 1:--bank=1 1:--bank=2 [a] [b] "},
        // "--" ends the options; "-" alone is a positional.
        {{"-", "--", "--alpha", "-b", "--"}, "[-] [--alpha] [-b] [--] "},
        {{"--help"}, "help"},
        {{"-h", "--bogus"}, "help"},
        {{"a", "--version", "-b"}, "version"},
        {{"--", "--help"}, "[--help] "},
        {{"--bogus", "--help"}, "error: unknown option '--bogus'"},
        {{"-x"}, "error: unknown option '-x'"},
        {{"--bogus=1"}, "error: unknown option '--bogus=1'"},
        {{"-ab"}, "error: unknown option '-ab'"},
        {{"-b=x"}, "error: unknown option '-b=x'"}, // "=" belongs to long options
        {{"--bank"}, "error: option '--bank' needs a value"},
        {{"a", "-b"}, "error: option '-b' needs a value"},
        {{"--title"}, "error: --title needs a text"},
        {{"--alpha=1"}, "error: option '--alpha' takes no value"},
        {{"--help=1"}, "error: option '--help' takes no value"},
        {{"--version="}, "error: option '--version' takes no value"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(shown(parse(OPTIONS, c.args)), c.shown) << line;
    }
}

TEST(CommandLine, ArgvSkipsTheProgramName) {
    std::string name = "prog", bank = "-b", value = "x";
    char* argv[] = {name.data(), bank.data(), value.data(), nullptr};
    EXPECT_EQ(shown(parse(OPTIONS, 3, argv)), "1:-b=x ");
    EXPECT_EQ(shown(parse(OPTIONS, 0, argv)), "");
}

std::string contents(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// The typed values every front end reads its options with: what each
// accepts at its bounds, and what it refuses.
TEST(CommandLine, TypedValuesTakeTheirWholeTextWithinTheirRange) {
    const struct {
        std::string_view text;
        std::optional<std::int64_t> value;
    } integers[] = {
        {"1", 1}, {"9999", 9999}, {"0010", 10}, {"-127", -127}, {"0", 0},
        {"10000", std::nullopt}, {"-128", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"+5", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1.0", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : integers) EXPECT_EQ(host::cli::integer(c.text, -127, 9999), c.value) << c.text;
    EXPECT_EQ(host::cli::integer("-3", 1, 5), std::nullopt);

    const struct {
        std::string_view text;
        std::optional<std::uint32_t> value;
    } hexes[] = {
        {"388", 0x388}, {"0x220", 0x220}, {"0XfFfF", 0xFFFF}, {"10000", std::nullopt},
        {"0x", std::nullopt}, {"", std::nullopt}, {"38g", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& c : hexes) EXPECT_EQ(host::cli::hex(c.text, 0xFFFF), c.value) << c.text;

    const struct {
        std::string_view text;
        std::optional<double> seconds, decibels;
    } reals[] = {
        {"2", 2.0, 2.0},        {"0.25", 0.25, 0.25},         {"1e1", 10.0, 10.0},
        {"-6", std::nullopt, -6.0}, {"60", 60.0, 60.0},       {"60.5", 60.5, std::nullopt},
        {"-60.5", std::nullopt, std::nullopt}, {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},   {"1e999", std::nullopt, std::nullopt},
        {"3s", std::nullopt, std::nullopt},    {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : reals) {
        EXPECT_EQ(host::cli::seconds(c.text), c.seconds) << c.text;
        EXPECT_EQ(host::cli::decibels(c.text), c.decibels) << c.text;
    }
}

TEST(CommandLine, HelpVersionAndRefusalAnswerEarly) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> code;
        std::string out, err;
    };
    const Case cases[] = {
        {{"x"}, std::nullopt, "", ""},
        {{"--help"}, 0, "usage: prog\n", ""},
        {{"--version"}, 0, "prog " PT_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "prog: unknown option '--bogus'\nTry 'prog --help'.\n"},
        {{"--bank"}, 2, "", "prog: option '--bank' needs a value\nTry 'prog --help'.\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(answer_early(parse(OPTIONS, c.args), "prog", "usage: prog\n", out, err), c.code)
            << c.args[0];
        EXPECT_EQ(contents(out), c.out);
        EXPECT_EQ(contents(err), c.err);
        std::fclose(out);
        std::fclose(err);
    }
}

// Every executable answers --help, --version and an unknown option the same
// way, before it does anything: no file written, no figures, no window.
class Executables : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir / "tmp"); }

    // The executable in a folder of its own, its temporary folder inside it.
    testsupport::ChildExit run(const std::string& program, const std::string& arg) {
        return testsupport::run_child({
            .argv = {program, arg},
            .program = fs::path(PT_BUILD_DIR) / program,
            .env = {{"TMPDIR", (dir / "tmp").string()},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt}},
            .cwd = dir / "tmp",
        });
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(Executables, HelpVersionAndUnknownOptionsDoNoWork) {
    // The first line of each one's help.
    std::vector<std::pair<std::string, std::string>> programs = {
        {"plom", "Usage: plom [--encoding ENC] TEXTFILE\n"},
        {"plom-render", "Usage: plom-render [--keys SCRIPT]"},
        {"talvo", "Usage: talvo [options] SONG.IMS BANK.BNK\n"},
        {"talvo-render", "Usage: talvo-render [options] SONG.IMS BANK.BNK\n"},
        {"bnktool", "usage: bnktool list BANK.BNK\n"},
        {"midi2ims", "usage: midi2ims [options] IN.MID OUT.IMS\n"},
        {"make-demo-midi", "usage: make-demo-midi OUTDIR\n"},
        {"fnt-build", "usage: fnt-build [-o DIR] [--sheet FILE.png] [--cache DIR]... [--quick] FONT.hex...\n"},
        {"opl-render", "Usage: opl-render [options] IN.vgm|IN.vgz OUT.wav|OUT.flac\n"},
        {"opl-bench", "usage: opl-bench\n"},
        {"resampler-bench", "usage: resampler-bench\n"},
        {"talvo-bench", "usage: talvo-bench\n"},
        {"hangul-bench", "usage: hangul-bench\n"},
    };
#ifdef PT_HAS_PLOM_ICON
    programs.emplace_back("plom-icon", "usage: plom-icon HAN.FNT SIZE OUT.png\n");
#endif
    for (const auto& [program, usage] : programs) {
        SCOPED_TRACE(program);
        for (const char* help : {"--help", "-h"}) {
            const auto r = run(program, help);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
        const auto version = run(program, "--version");
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out, program + " " PT_VERSION "\n");
        EXPECT_EQ(version.err, "");

        const auto bad = run(program, "--no-such-option");
        EXPECT_EQ(bad.code, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err, program + ": unknown option '--no-such-option'\nTry '" + program +
                               " --help'.\n");
        // Nothing written where it ran, nor in its temporary folder.
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

} // namespace
