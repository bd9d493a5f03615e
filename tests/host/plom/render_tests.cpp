// plom-render and the runner: options, memory figures, DOS paths, scripts
// and screenshots, the console, the program directory, settings in a
// separate write folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/common/png_writer.h"
#include "host/common/screenshot.h"
#include "host/plom/console.h"
#include "host/plom/program_dirs.h"
#include "host/plom/render.h"
#include "host/plom/plom_pc.h"
#include "host/plom/window.h"
#include "tests/support/main_call.h"
#include "tests/support/scratch_dir.h"
#include "viewer/viewer.h"
#include "viewer/viewer_image.h"

namespace host::plom {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" and arbitrary bytes exactly as given, and trunc replaces what an
// earlier call wrote, which the loop that rewrites any.txt for each text relies on. The folder
// must already exist, since ofstream creates files but not folders.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The C++ standard fixes the sequence mt19937 gives for a seed, so the same n and seed give the
// same bytes on every run and a failure can be repeated. The cast keeps the low 8 bits of each
// number.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}


// What a run printed, and its status.
struct Result {
    int status = 0;
    std::string out, err;
};

// gtest builds a new fixture object for each test, so every test starts with its own scratch
// folder, two fonts and text.txt, and nothing one test writes there reaches the next.
class RenderTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so dir and prog are ready here. SPECIAL.FNT
    // and HANJA.FNT are not made: tests that want symbols or Hanja write those themselves, and the
    // others run without them.
    RenderTest() {
        fs::create_directories(prog);
        write_file(prog / "ENG.FNT", random_bytes(4096, 1));
        write_file(prog / "HAN.FNT", random_bytes(11520, 2));
        std::string text;
        for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\r\n";
        write_file(dir / "text.txt", text);
    }
    // Runs render_main inside this process through call_main, with its two output streams
    // captured. Environment variables set by a test therefore reach it, and the viewer's global
    // state can be read afterwards. colours is what the console test switches on to get a
    // terminal's output.
    Result render(std::vector<std::string> args, bool colours = false) {
        const testsupport::MainExit e = testsupport::call_main(
            "plom-render", std::move(args), [colours](int argc, char** argv, std::FILE* out,
                                                      std::FILE* err) {
                return render_main(argc, argv, out, err, colours);
            });
        Result r;
        r.status = e.code;
        r.out = e.out;
        r.err = e.err;
        return r;
    }
    std::string text() const { return (dir / "text.txt").string(); }
    std::string png(const char* name) const { return (dir / name).string(); }
    // Packs a pixel as 0xRRGGBB so that it compares directly with a MODE12H_PALETTE entry. Pixels
    // are 3 bytes, row after row: (600, 100) in an image 640 wide starts at byte (100 * 640 + 600)
    // * 3 = 193800. x and y must lie inside the image.
    static std::uint32_t rgb_at(const RgbImage& image, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
        return image.rgb[i] << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2];
    }

    // The order of these three matters: members are initialised as declared, dir refers into
    // scratch, and prog is built from dir.
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const fs::path prog = dir / "prog";
};

TEST_F(RenderTest, MemoryFiguresGiveExactlyTheAvailableAmount) {
    // 1 and 2047 are the ends of the accepted range, and 59 and 60 lie on either side of the
    // program's own memory check, which the start-up test exercises.
    for (std::uint32_t kb : {1u, 2u, 59u, 60u, 61u, 640u, 1024u, 1056u, 1057u, 2047u}) {
        SCOPED_TRACE(kb);
        machine::Dos dos;
        ASSERT_TRUE(set_memory_figures(dos, kb));
        // A paragraph is 16 bytes. For 60 KB the total is 61440 bytes or 3840 paragraphs, so the
        // largest free block and the program block must add up to 3839, the last one being the
        // extra 1.
        const std::uint32_t available = 16u * dos.largest_free_paragraphs +
                                        16u * (dos.program_block_paragraphs + 1u);
        EXPECT_EQ(available, kb * 1024);
        // DOS's answer to the memory check's request of FFFFh paragraphs.
        const auto r = dos.allocate_paragraphs(0xFFFF);
        // The request must fail for the program to learn the size: DOS answers with error 8,
        // insufficient memory, and the largest block it could give. The largest free block
        // therefore has to stay below FFFFh paragraphs even at 2047 KB.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.segment_or_error, 8);
        EXPECT_EQ(r.largest_free, dos.largest_free_paragraphs);
    }
    machine::Dos dos;
    EXPECT_FALSE(set_memory_figures(dos, 0));
    // DOS counts paragraphs in 16-bit words. 2048 KB is 131072 paragraphs, one more than two such
    // counts plus 1 can reach (65535 + 65535 + 1 = 131071).
    EXPECT_FALSE(set_memory_figures(dos, 2048));
}

TEST_F(RenderTest, StartUpMessagesAndStatus) {
    const std::string p = prog.string();
    // Each case is a command line and the message it must stop with; an empty message means that
    // the program starts and ends normally. 59 and 60 KB bracket the memory limit, and the scratch
    // folder itself serves as a program folder without ENG.FNT.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--program-dir", p, "--memory-kb", "59", text()}, "Not Enough memory"},
        {{"--program-dir", p, "--no-vga", text()}, "Not Found VGA Card"},
        {{"--program-dir", p, (dir / "none.txt").string()}, "TEXT File not found."},
        {{"--program-dir", dir.string(), text()}, "Can't load English font"},
        {{"--program-dir", p, "--memory-kb", "60", text()}, ""},
        {{"--program-dir", p, text()}, ""},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const Result r = render(args);
        // The host ends the program's message with a line end of its own.
        EXPECT_EQ(r.out, message.empty() ? "" : message + "\n");
        EXPECT_EQ(r.status, message.empty() ? 0 : 1);
        EXPECT_EQ(r.err, "");
    }
}

// Only exactly one file name opens a text. None, two or three all print the same usage text, so
// the later runs are compared with the first one's output.
TEST_F(RenderTest, ArgumentsGoToTheProgramWhateverTheirNumber) {
    const Result none = render({"--program-dir", prog.string()});
    EXPECT_EQ(none.out.substr(0, 12), "\r\nPLOM 1.0 T");
    EXPECT_NE(none.out.find("Usage : PLOM.EXE [Text filename]\r\n"), std::string::npos);
    EXPECT_EQ(render({"--program-dir", prog.string(), text(), text()}).out, none.out);
    EXPECT_EQ(render({"--program-dir", prog.string(), "a", "b", "c"}).out, none.out);
    // After "--" an argument that looks like an option is a file name.
    EXPECT_EQ(render({"--program-dir", prog.string(), "--", "--keys"}).out,
              "TEXT File not found.\n");
}

// The PC is built but never run, so the files need not exist. Host paths appear on drive Z: with
// backslashes, their upper and lower case is kept, and a relative path is first joined to the
// current folder.
TEST_F(RenderTest, DosArgumentsAreTheProgramPathAndAbsoluteHostPaths) {
    RunOptions options;
    options.files = {"/home/ann/a.txt", "rel/b.TXT"};
    const auto args = PlomPc(options).runner.arguments();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "C:\\PLOM\\PLOM.EXE");
    EXPECT_EQ(args[1], "Z:\\home\\ann\\a.txt");
    // The expected path is built from the real current folder because the tests may be started
    // from anywhere.
    std::string cwd = fs::current_path().string();
    for (char& c : cwd)
        if (c == '/') c = '\\';
    EXPECT_EQ(args[2], "Z:" + cwd + "\\rel\\b.TXT");
}

// A refused command line gives status 2, nothing on standard output, and one line naming the fault
// followed by the help hint. Status 1 is kept for runs that were accepted but failed. The --cwd
// case passes an existing file, which is refused in the same words as a missing folder.
TEST_F(RenderTest, BadCommandLinesAreRefusedClearly) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus", text()}, "plom-render: unknown option '--bogus'\n"},
        {{"--keys"}, "plom-render: --keys needs a value\n"},
        {{"--keys", "Down Dwn", text()}, "plom-render: --keys: unknown key name 'Dwn'\n"},
        {{"--memory-kb", "lots", text()},
         "plom-render: --memory-kb takes a whole number from 1 to 2047, not 'lots'\n"},
        {{"--memory-kb", "0", text()},
         "plom-render: --memory-kb takes a whole number from 1 to 2047, not '0'\n"},
        {{"--program-dir", (dir / "nowhere").string(), text()},
         "plom-render: --program-dir: no such folder: " + (dir / "nowhere").string() + "\n"},
        {{"--cwd", text(), text()}, "plom-render: --cwd: no such folder: " + text() + "\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const Result r = render(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message + "Try 'plom-render --help'.\n");
    }
    // Help that was asked for is a success, so it goes to standard output with status 0. Finding
    // GreyPgDn in it shows that the key names are listed too.
    const Result help = render({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, 18), "Usage: plom-render");
    EXPECT_NE(help.out.find("GreyPgDn"), std::string::npos);
}

TEST_F(RenderTest, ScreenshotsAreTakenWhenTheProgramWaitsForAKey) {
    // The same run on a PC of our own, with the screen at each wait.
    RunOptions options;
    options.program_dirs = single_program_dir(prog);
    options.files = {text()};
    std::vector<std::vector<std::uint8_t>> waits;
    {
        PlomPc pc(options);
        // BIOS keystrokes: the high byte is the scan code and the low byte the character, 0 for
        // keys without one. 0x5100 is PgDn and 0x3F00 is F5.
        const std::vector<std::uint16_t> keys = {0x5100, 0x3F00};
        pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
            if (turn != machine::HostTurn::key_wait) return;
            waits.push_back(pc.vga.screen_pixels());
            // waits has already grown, so the first wait pushes keys[0] and the second keys[1].
            // The third pushes nothing, and with no key left the run ends with status 0, leaving
            // three screens.
            if (waits.size() <= keys.size()) pc.keyboard.push_keystroke(keys[waits.size() - 1]);
        });
        EXPECT_EQ(pc.run(), 0);
    }
    ASSERT_EQ(waits.size(), 3u);

    // A screenshot token records the screen at the wait where the script has arrived, and only
    // keys move it on to another wait. The one after Esc has no wait left to be taken at.
    const Result r = render({"--program-dir", prog.string(), "--keys",
                             std::string("@") + png("a.png") + " PgDn @" + png("b.png") + " @" + png("c.png") +
                                 " F5 @" + png("d.png") + " Esc @" + png("never.png"),
                             text()});
    EXPECT_EQ(r.status, 1); // one was not taken
    EXPECT_EQ(r.err, "plom-render: screenshot " + png("never.png") +
                         " not taken: the program ended first\n");
    // The second number is an index into waits: a.png comes before any key, b.png and c.png both
    // after PgDn with no key between them, and d.png after F5.
    const std::vector<std::pair<const char*, int>> shots = {
        {"a.png", 0}, {"b.png", 1}, {"c.png", 1}, {"d.png", 2}};
    for (const auto& [name, wait] : shots) {
        SCOPED_TRACE(name);
        const auto image = read_png(png(name));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->rgb, screen_image(waits[static_cast<std::size_t>(wait)]).rgb);
    }
    EXPECT_FALSE(fs::exists(png("never.png")));
}

TEST_F(RenderTest, AScreenshotNotWrittenFailsTheRender) {
    // Neither "no" nor "such" exists, so the file cannot be created. The run still goes on and
    // a.png is kept; the failure shows in the status and the message.
    const std::string nowhere = (dir / "no" / "such" / "x.png").string();
    const Result r = render({"--program-dir", prog.string(), "--keys",
                             std::string("@") + png("a.png") + " @" + nowhere + " PgDn", text()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plom-render: cannot write screenshot " + nowhere +
                         ": cannot create a file beside it: No such file or directory\n");
    EXPECT_TRUE(fs::exists(png("a.png")));

    // '@' alone names no file: refused before anything runs, by its place.
    const Result empty =
        render({"--program-dir", prog.string(), "--keys", "PgDn @ @" + png("b.png"), text()});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "plom-render: --keys: token 2 is '@' without a file name (the character "
                         "@ is 0x0340)\nTry 'plom-render --help'.\n");
    EXPECT_FALSE(fs::exists(png("b.png")));
}

// PgDn moves 27 lines on a 28-line page, so one line is carried over. From 54 the next top would
// be 81, which is held back to 72 so that the last page stays full.
TEST_F(RenderTest, PagesAreWrittenToTheLastPage) {
    // 100 lines: tops 0, 27, 54 and the last page's 72 (100 - 28).
    std::vector<std::vector<std::uint8_t>> pages;
    {
        RunOptions options;
        options.program_dirs = single_program_dir(prog);
        options.files = {text()};
        PlomPc pc(options);
        pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
            if (turn != machine::HostTurn::key_wait) return;
            pages.push_back(pc.vga.screen_pixels());
            // Keys go in at the first three waits only. The fourth wait shows the last page and
            // ends the run, so pages holds exactly the screens that --pages should write.
            if (pages.size() < 4) pc.keyboard.push_keystroke(0x5100);
        });
        EXPECT_EQ(pc.run(), 0);
    }
    ASSERT_EQ(pages.size(), 4u);

    const std::string prefix = (dir / "poem").string();
    const Result r = render({"--program-dir", prog.string(), "--pages", prefix, text()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Page files are numbered from 001 with three digits. The fixed "-00" is enough here
        // because there are only four pages.
        const std::string name = prefix + "-00" + std::to_string(i + 1) + ".png";
        SCOPED_TRACE(name);
        const auto image = read_png(name);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->rgb, screen_image(pages[i]).rgb);
    }
    EXPECT_FALSE(fs::exists(prefix + "-005.png"));

    // After a script: from where it left off (the last page alone), in its colours.
    const Result after = render({"--program-dir", prog.string(), "--keys", "F5 CtrlPgDn",
                                 "--pages", (dir / "end").string(), text()});
    EXPECT_EQ(after.status, 0);
    EXPECT_TRUE(fs::exists(dir / "end-001.png"));
    EXPECT_FALSE(fs::exists(dir / "end-002.png"));

    // A page that cannot be written, or a program that ends first, fails it.
    const Result unwritable = render({"--program-dir", prog.string(), "--pages",
                                      (dir / "none" / "p").string(), text()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write page " + (dir / "none" / "p").string() + "-001.png"),
              std::string::npos);
    const Result ended = render({"--program-dir", prog.string(), "--keys", "Esc", "--pages",
                                 (dir / "never").string(), text()});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "plom-render: the program ended before the last page\n");
}

// Alt+S where the settings cannot go (their folder would be inside a
// file): the program carries on as it does, and the host says in one line
// why they were not kept.
TEST_F(RenderTest, SettingsThatCannotBeKeptAreTold) {
    // A plain file stands where the settings' folder should be, so making the folder fails with
    // the system's "Not a directory". Unlike a screenshot that cannot be written, this leaves the
    // status at 0.
    write_file(dir / "a-file", "not a folder");
    const fs::path settings = dir / "a-file" / "PLOM.CFG";
    const Result r = render({"--program-dir", prog.string(), "--settings", settings.string(),
                             "--keys", "F5 AltS", text()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "plom-render: the settings could not be kept: " + settings.string() +
                         ": Not a directory\n");
}

TEST_F(RenderTest, SettingsOnlyFromTheFileNamed) {
    // Without --program-dir: plom's own fonts (the build folder's), and no
    // settings file unless --settings names one, whatever the window saved.
    if (!fs::exists(fs::path(PT_BUILD_DIR) / "ENG.FNT")) GTEST_SKIP() << "the fonts are not built";
    const fs::path config = dir / "config";
    fs::create_directories(config / "plomtalvo");
    std::string saved(256, '\0');
    // Byte 26 holds the page's colour attribute. Red in a screenshot would therefore show that
    // this file had been read.
    saved[26] = 0x4F; // white on red
    write_file(config / "plomtalvo" / "PLOM.CFG", saved);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The screenshot token goes in front of the keys, so each picture shows the colours the run
    // started with, not what its own keys change.
    auto shot = [&](const std::vector<std::string>& extra, const std::string& keys) {
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--keys", std::string("@") + png("s.png") + " " + keys, text()});
        const Result r = render(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto image = read_png(png("s.png"));
        // An unreadable picture gives 0, black, which matches neither the blue nor the cyan
        // expected below. The check fails without leaving the test before the variable is unset.
        return image ? rgb_at(*image, 600, 100) : 0u; // a page pixel right of every line
    };
    const fs::path mine = dir / "mine.cfg";
    EXPECT_EQ(shot({}, ""), MODE12H_PALETTE[1]);                       // blue, not red
    // Still blue: the two F5 presses and the save come after the picture. Their effect shows only
    // in the next run that names the same file.
    EXPECT_EQ(shot({"--settings", mine.string()}, "F5 F5 AltS"), MODE12H_PALETTE[1]);
    EXPECT_EQ(testsupport::read_text(mine).size(), 256u);
    EXPECT_EQ(shot({"--settings", mine.string()}, ""), MODE12H_PALETTE[3]); // cyan comes back
    EXPECT_EQ(shot({}, ""), MODE12H_PALETTE[1]);
    // The window's own settings file must be neither used nor rewritten by any of these runs, even
    // the one that saved.
    EXPECT_EQ(testsupport::read_text(config / "plomtalvo" / "PLOM.CFG"), saved);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RenderTest, TheBiosBufferHolds15Keystrokes) {
    std::string burst = "Down";
    // Starts at 1 because burst already holds one "Down", which makes 20. Keys joined by commas
    // are pushed together, before the program can read any, while keys separated by spaces each
    // wait their turn.
    for (int i = 1; i < 20; ++i) burst += ",Down";
    const Result r = render({"--program-dir", prog.string(), "--keys", burst, text()});
    EXPECT_EQ(r.status, 0);
    // Each Down that got through scrolls one line, so the top line counts the keystrokes kept. The
    // text's last top is 72, so 15 comes from the buffer and not from the end of the text.
    EXPECT_EQ(viewer::viewer_state.top_line, 15);
    EXPECT_EQ(r.err,
              "plom-render: a burst of 20 keys: the BIOS buffer holds 15, the last 5 were lost\n");
}

TEST_F(RenderTest, CurrentDirectoryHoldsTheSymbolFont) {
    // One symbol: drawn only when SPECIAL.FNT is found.
    write_file(dir / "sym.txt", "\xD9\x31\r\n");
    const fs::path work = dir / "work";
    fs::create_directories(work);
    // Tells whether anything was drawn in the first character cell of the text, 16 pixels wide: a
    // blank cell is all page blue, palette entry 1, so any other colour there is ink.
    auto row0_inked = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--program-dir", prog.string(), "--keys",
                                         std::string("@") + png("s.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((dir / "sym.txt").string());
        EXPECT_EQ(render(args).status, 0);
        const auto image = read_png(png("s.png"));
        int ink = 0;
        // Row 32 is left black by the mode set where nothing is drawn.
        for (int y = 33; y < 48; ++y)
            for (int x = 0; x < 16; ++x) ink += rgb_at(*image, x, y) != MODE12H_PALETTE[1];
        return ink > 0;
    };
    EXPECT_FALSE(row0_inked({"--cwd", work.string()}));
    write_file(work / "SPECIAL.FNT", random_bytes(39744, 3));
    EXPECT_TRUE(row0_inked({"--cwd", work.string()}));
    // By default the current directory is the program directory.
    EXPECT_FALSE(row0_inked({}));
    // The font is moved, not copied, so that the last run can find it only in the program folder.
    fs::rename(work / "SPECIAL.FNT", prog / "SPECIAL.FNT");
    EXPECT_TRUE(row0_inked({}));
}

// Texts of any bytes (codes no font has, symbols past the end of the symbol
// font, Hanja, control bytes, lines longer than the screen, no line end at
// all) page through to the end and back, with and without the symbol and
// Hanja fonts, and the program ends as after any Esc.
TEST_F(RenderTest, TextsOfAnyBytesPageThroughCleanly) {
    std::string lines;
    // Lengths run from 0 to 96 and start over, so there are empty lines as well as lines wider
    // than the screen. Each line has its own seed, 100 to 499.
    for (int i = 0; i < 400; ++i)
        lines += random_bytes(static_cast<std::size_t>(i % 97), 100 + static_cast<std::uint32_t>(i)) + "\r\n";
    std::string high;
    // 37 is odd and so shares no factor with 128: the bytes pass through all of 0x80 to 0xFF
    // before repeating, in a scattered order that begins 80, A5, CA, EF, 94.
    for (int i = 0; i < 4000; ++i) high += static_cast<char>(0x80 | (i * 37 % 128));
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"random bytes", random_bytes(30000, 11)},
        {"random lines", lines},
        {"high bytes only", high},
        {"one long line", std::string(70000, '\xD9') + "x"},
        {"symbols and Hanja codes", [] {
             std::string t;
             for (int hi = 0xD8; hi <= 0xF9; ++hi)
                 for (int lo = 0x30; lo <= 0xFF; lo += 7) t += {static_cast<char>(hi), static_cast<char>(lo)};
             return t;
         }()},
        {"empty", ""},
        {"line ends only", std::string(5000, '\n')},
        {"zero bytes", std::string(3000, '\0')},
    };
    const fs::path fonts = dir / "fonts";
    fs::create_directories(fonts);
    write_file(fonts / "SPECIAL.FNT", random_bytes(39744, 4));
    write_file(fonts / "HANJA.FNT", random_bytes(1000, 5)); // short: most Hanja past its end
    const std::string any = (dir / "any.txt").string();
    for (const auto& [name, bytes] : texts) {
        // With the fonts, the bytes exactly as they are; without, as auto
        // finds them (some are converted from what looks like EUC-KR).
        for (const auto& [cwd, encoding] : {std::pair{fonts, "johab"}, std::pair{dir, "auto"}}) {
            SCOPED_TRACE(std::string(name) + " in " + cwd.string());
            write_file(dir / "any.txt", bytes);
            const Result r = render({"--program-dir", prog.string(), "--cwd", cwd.string(),
                                     "--encoding", encoding, "--keys",
                                     "PgDn Down,Down CtrlPgDn Up PgUp GreyPgDn F5 F6 CtrlPgUp PgDn",
                                     any});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            // Only notes on the text: what it was read as, lines past 750.
            std::size_t line = 0;
            while (line < r.err.size()) {
                // Each line of the error output must begin with the program's name and the text's
                // path: "plom-render: " is 13 characters and ": " is 2, hence the 15.
                EXPECT_EQ(r.err.compare(line, any.size() + 15, "plom-render: " + any + ": "), 0)
                    << r.err;
                line = r.err.find('\n', line) + 1;
                // find gives npos when the last line has no line end, and npos + 1 wraps to 0.
                // Without this check the loop would start again from the first line forever.
                if (line == 0) break;
            }
        }
    }
}

TEST_F(RenderTest, ColoursSavedComeBackAndTheProgramFolderCanBeReadOnly) {
    // An install: fonts in a data folder that is never written, PLOM.CFG in
    // the user's config folder.
    const fs::path user = dir / "user" / "plomtalvo";
    RunOptions options;
    // The program folder is also given as the write folder, but the settings have a path of their
    // own, and that one must win. The user's folder does not exist yet; saving has to create it.
    options.program_dirs = {{prog}, prog, user / "PLOM.CFG"};
    options.files = {text()};
    options.current_dir = dir;
    // A folder's time changes when an entry is added, removed or renamed in it, so an equal time
    // afterwards shows that not even a temporary file was made there.
    const auto before = fs::last_write_time(prog);
    int runs = 0;
    // keys is taken by value and used up one per wait; when it is empty the run ends. Each call
    // builds a new PlomPc, so colours can pass from one run to the next only through the settings
    // file.
    auto run = [&](std::vector<std::uint16_t> keys) {
        PlomPc pc(options);
        std::vector<std::uint8_t> first;
        pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
            if (turn != machine::HostTurn::key_wait) return;
            // Only the first wait's screen is kept, before any key has acted, so the result is the
            // colour the program started with.
            if (first.empty()) first = pc.vga.screen_pixels();
            if (keys.empty()) return;
            pc.keyboard.push_keystroke(keys.front());
            keys.erase(keys.begin());
        });
        EXPECT_EQ(pc.run(), 0);
        ++runs;
        // screen_pixels gives one palette index per pixel, 640 to a row, so this is a colour
        // number and not RGB. at() throws if the program never waited and first is still empty.
        return first.at(640 * 100 + 600); // a page pixel right of every line
    };
    // 0x1F00 is Alt+S. The two F5 presses take the background from 1 to 3, which this run saves
    // and the next one starts with.
    EXPECT_EQ(run({0x3F00, 0x3F00, 0x1F00}), 1);    // white on blue, then two F5 and Alt+S
    EXPECT_EQ(run({}), 3);                           // cyan background comes back
    EXPECT_EQ(testsupport::read_text(user / "PLOM.CFG").size(), 256u);
    EXPECT_FALSE(fs::exists(prog / "PLOM.CFG"));
    EXPECT_EQ(fs::last_write_time(prog), before);
    EXPECT_EQ(runs, 2);
}

TEST_F(RenderTest, ConsoleColoursOnATerminal) {
    // The low four bits are the text colour and the next three the background. PC colours count
    // blue as 1 and red as 4, ANSI the other way round, so 1 becomes 34 and the background 4
    // becomes 41. The bright bit moves 30-37 to 90-97: 0Eh gives 93. The leading 0 clears the
    // previous colours, and 07h needs nothing more.
    EXPECT_EQ(ansi_for_attribute(0x07), "\x1b[0m");
    EXPECT_EQ(ansi_for_attribute(0x0E), "\x1b[0;93m");
    EXPECT_EQ(ansi_for_attribute(0x09), "\x1b[0;94m");
    EXPECT_EQ(ansi_for_attribute(0x0B), "\x1b[0;96m");
    EXPECT_EQ(ansi_for_attribute(0x0F), "\x1b[0;97m");
    EXPECT_EQ(ansi_for_attribute(0x01), "\x1b[0;34m");
    EXPECT_EQ(ansi_for_attribute(0x06), "\x1b[0;33m");
    EXPECT_EQ(ansi_for_attribute(0x4F), "\x1b[0;97;41m");

    const Result plain = render({"--program-dir", prog.string()}, false);
    const Result coloured = render({"--program-dir", prog.string()}, true);
    // The same bytes with an escape before each piece whose colour changes.
    std::string stripped;
    std::vector<std::string> escapes;
    // Splits the output into text and escapes. An escape runs from ESC to the next 'm', and i is
    // set to that 'm' so that the loop's own step lands on the character after it.
    for (std::size_t i = 0; i < coloured.out.size(); ++i) {
        if (coloured.out[i] != '\x1b') {
            stripped += coloured.out[i];
            continue;
        }
        const std::size_t m = coloured.out.find('m', i);
        escapes.push_back(coloured.out.substr(i, m - i + 1));
        i = m;
    }
    EXPECT_EQ(stripped, plain.out);
    // The last escape returns to the default colours, so the shell's prompt is not left coloured.
    EXPECT_EQ(escapes, (std::vector<std::string>{"\x1b[0;93m", "\x1b[0;94m", "\x1b[0m",
                                                 "\x1b[0;96m", "\x1b[0;97m", "\x1b[0m"}));
    // A message on a terminal gets a line end of its own, so the prompt
    // does not run on after it.
    EXPECT_EQ(render({"--program-dir", prog.string(), "--no-vga", text()}, true).out,
              "Not Found VGA Card\n");
}

TEST(ProgramDirs, FontsFromTheBuildTreeOrTheInstall) {
    const testsupport::ScratchDir scratch;
    const fs::path& root = scratch.path();
    fs::create_directories(root / "build");
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "share" / "plomtalvo");
    fs::create_directories(root / "moved" / "bin");
    fs::create_directories(root / "moved" / "share" / "plomtalvo");
    // The installed program folder, the data folder that goes with it, and the way from the one to
    // the other. The relative path is what lets an install moved as a whole still find its fonts.
    const InstallLayout layout{root / "usr" / "bin", root / "usr" / "share" / "plomtalvo",
                               "../share/plomtalvo"};
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {root / "build" / "plom", root / "build"},
        {root / "usr" / "bin" / "plom", root / "usr" / "share" / "plomtalvo"},
        {root / "moved" / "bin" / "plom", root / "moved" / "share" / "plomtalvo"},
    };
    // The programs themselves are not created; their paths and the existing folders decide. Under
    // "build" there is no ../share/plomtalvo, so the program's own folder is used. The settings
    // file is left unset in all three cases.
    for (const auto& [exe, fonts] : cases) {
        const ProgramDirs dirs = program_dirs_for(exe, layout);
        EXPECT_EQ(dirs.read_dirs, std::vector<fs::path>{fonts}) << exe;
        EXPECT_EQ(dirs.write_dir, fonts) << exe;
        EXPECT_FALSE(dirs.settings_file) << exe;
    }
}

TEST(ProgramDirs, SettingsInTheConfigFolderTheOldPlaceInTheDataFolder) {
    // The first argument is the XDG variable's value and the second the home folder. A relative or
    // empty value is ignored in favour of the default under home, and with neither given the
    // result is an empty path.
    EXPECT_EQ(user_config_dir("/x/config", "/home/ann"), fs::path("/x/config/plomtalvo"));
    EXPECT_EQ(user_config_dir("relative", "/home/ann"), fs::path("/home/ann/.config/plomtalvo"));
    EXPECT_EQ(user_config_dir("", "/home/ann"), fs::path("/home/ann/.config/plomtalvo"));
    EXPECT_EQ(user_config_dir(nullptr, nullptr), fs::path());
    EXPECT_EQ(user_data_dir("/x/data", "/home/ann"), fs::path("/x/data/plomtalvo"));
    EXPECT_EQ(user_data_dir("relative", "/home/ann"),
              fs::path("/home/ann/.local/share/plomtalvo"));
    EXPECT_EQ(user_data_dir(nullptr, nullptr), fs::path());
}

TEST(ProgramDirs, OldSettingsMoveToTheConfigFolderOnce) {
    const testsupport::ScratchDir scratch;
    const fs::path& root = scratch.path();
    const fs::path old_dir = root / "data" / "plomtalvo";
    const fs::path new_file = root / "config" / "plomtalvo" / "PLOM.CFG";
    fs::create_directories(old_dir);
    write_file(old_dir / "PLOM.CFG", "old");
    EXPECT_EQ(move_old_settings(old_dir, new_file),
              "settings moved from " + (old_dir / "PLOM.CFG").string() + " to " +
                  new_file.string());
    EXPECT_EQ(testsupport::read_text(new_file), "old");
    EXPECT_FALSE(fs::exists(old_dir)); // nothing else was in it
    // With the old file gone there is nothing left to move, and an empty string means that there
    // is nothing to tell the user.
    EXPECT_EQ(move_old_settings(old_dir, new_file), "");

    // Settings in the new place win; the old file stays where it is.
    fs::create_directories(old_dir);
    write_file(old_dir / "PLOM.CFG", "older");
    write_file(old_dir / "other", "x");
    EXPECT_EQ(move_old_settings(old_dir, new_file), "");
    EXPECT_EQ(testsupport::read_text(new_file), "old");
    EXPECT_EQ(testsupport::read_text(old_dir / "PLOM.CFG"), "older");

    // The new place cannot be made: said, and the old file kept.
    fs::remove(new_file);
    // An empty file takes the place of the folder that would have to be created, so the move
    // cannot succeed.
    write_file(root / "blocked", "");
    const std::string message = move_old_settings(old_dir, root / "blocked" / "PLOM.CFG");
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // message and leaves the system's reason after it open.
    EXPECT_EQ(message.rfind("cannot move the settings from " + (old_dir / "PLOM.CFG").string(), 0),
              0u)
        << message;
    EXPECT_EQ(testsupport::read_text(old_dir / "PLOM.CFG"), "older");
}

// The scale is the smaller of width / 640 and height / 480 in whole numbers, but at least 1, and
// the rest is split evenly. 1300x1000 gives scale 2 and margins (1300 - 1280) / 2 = 10 and (1000 -
// 960) / 2 = 20. An odd rest rounds down: 1919 leaves 639, so x is 319. A window that is too small
// gives negative offsets.
TEST(Window, ScreenScaledByWholeMultiplesOnly) {
    const std::vector<std::pair<std::pair<int, int>, SDL_Rect>> cases = {
        {{640, 480}, {0, 0, 640, 480}},      {{1280, 960}, {0, 0, 1280, 960}},
        {{1300, 1000}, {10, 20, 1280, 960}}, {{1920, 1080}, {320, 60, 1280, 960}},
        {{2000, 500}, {680, 10, 640, 480}},  {{1000, 700}, {180, 110, 640, 480}},
        {{1919, 1439}, {319, 239, 1280, 960}},
        // Never a fraction: a full screen smaller than 640x480 cuts the edges off.
        {{320, 240}, {-160, -120, 640, 480}}, {{800, 300}, {80, -90, 640, 480}},
    };
    for (const auto& [size, rect] : cases) {
        const SDL_Rect r = screen_rect(size.first, size.second);
        // SDL_Rect is a plain C struct without a comparison, so the four numbers are compared as
        // vectors, which gtest can also print when they differ.
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{rect.x, rect.y, rect.w, rect.h}))
            << size.first << "x" << size.second;
    }
}

} // namespace
} // namespace host::plom
