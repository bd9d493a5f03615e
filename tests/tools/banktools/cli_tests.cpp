// Runs the tools as a user would: exit codes, messages, files left behind.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/tools/banktools/fixtures.h"
#include "tools/midi2ims/smf_writer.h"

namespace {

using banktools_test::read_bytes;
using banktools_test::ScratchDir;
using banktools_test::write_bytes;
using banktools_test::write_text;

struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

// The tool run in dir.
ToolRun run(const ScratchDir& dir, const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildExit r = testsupport::run_child(
        {.argv = argv, .program = std::string(PT_BUILD_DIR) + "/" + tool, .cwd = dir.path()});
    return {r.code, std::move(r.out), std::move(r.err)};
}

const char* const PIANO_TEXT =
    "instrument piano\n"
    "  modulator ksl 1 mult 1 fb 3 ar 15 sl 5 eg 0 dr 1 rr 3 tl 15 am 0 vib 0 ksr 0 fm 1 wave 0\n"
    "  carrier   ksl 0 mult 1 fb 1 ar 15 sl 7 eg 0 dr 2 rr 4 tl 0 am 0 vib 0 ksr 1 fm 0 wave 0\n"
    "instrument Bass_1\n"
    "  modulator ksl 0 mult 0 fb 7 ar 9 sl 2 eg 1 dr 4 rr 5 tl 20 am 1 vib 1 ksr 1 fm 1 wave 3\n"
    "  carrier   ksl 3 mult 2 fb 0 ar 13 sl 1 eg 1 dr 6 rr 7 tl 1 am 0 vib 1 ksr 0 fm 0 wave 2\n"
    "  head 1 6\n";

std::vector<std::uint8_t> sbi_file() {
    std::vector<std::uint8_t> s(36 + 11, 0);
    const std::uint8_t signature[4] = {'S', 'B', 'I', 0x1A};
    std::copy(signature, signature + 4, s.begin());
    const std::uint8_t regs[11] = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2, 0x54, 0x56, 0x01, 0x00, 0x0E};
    std::copy(regs, regs + 11, s.begin() + 36);
    return s;
}

TEST(BnktoolCli, CreateListCreateGivesTheSameBank) {
    ScratchDir dir;
    write_text(dir / "bank.txt", PIANO_TEXT);
    write_bytes(dir / "BRASSY.SBI", sbi_file());
    write_bytes(dir / "x.sbi", sbi_file());
    ToolRun created = run(dir, "bnktool", {"create", "one.bnk", "bank.txt", "BRASSY.SBI", "Horn=x.sbi"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_NE(created.out.find("wrote one.bnk: 4 instruments"), std::string::npos);

    ToolRun listed = run(dir, "bnktool", {"list", "one.bnk"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("sorted for the search: yes, every name is found"), std::string::npos) << listed.out;
    // Bass_1 sorts first: '_' and the digits come before every letter.
    EXPECT_LT(listed.out.find("#      0       1     1  Bass_1"), listed.out.find("#      1       2     1  BRASSY"))
        << listed.out;
    EXPECT_NE(listed.out.find("instrument Horn"), std::string::npos);
    EXPECT_NE(listed.out.find("  head 1 6\n"), std::string::npos);

    write_text(dir / "listed.txt", listed.out);
    ToolRun again = run(dir, "bnktool", {"create", "two.bnk", "listed.txt"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_bytes(dir / "one.bnk"), read_bytes(dir / "two.bnk"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"BRASSY.SBI", "bank.txt", "listed.txt", "one.bnk", "two.bnk", "x.sbi"}));
}

TEST(BnktoolCli, BadInputGetsOneMessageAndLeavesNoFile) {
    ScratchDir dir;
    write_text(dir / "bad.txt", "instrument a\n  modulator ksl 1\n");
    // The value that used to reach the bank as register value 30h.
    std::string loud(PIANO_TEXT);
    loud.replace(loud.find("ar 15"), 5, "ar 99");
    write_text(dir / "range.txt", loud);
    write_bytes(dir / "good.sbi", sbi_file());
    std::vector<std::uint8_t> short_sbi = sbi_file();
    short_sbi.resize(20);
    write_bytes(dir / "short.sbi", short_sbi);
    write_bytes(dir / "fake.sbi", {'h', 'e', 'l', 'l', 'o'});
    write_bytes(dir / "broken.bnk", std::vector<std::uint8_t>(10, 0));
    write_bytes(dir / "empty.wad", {'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0});
    write_bytes(dir / "keep.bnk", {1, 2, 3});
    const auto before = dir.files();

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"create", "keep.bnk", "bad.txt"}, "bnktool: bad.txt:2: modulator lacks field mult\n"},
        {{"create", "keep.bnk", "range.txt"},
         "bnktool: range.txt:2: modulator ar 99 does not fit its register field (60h bits 7-4): 0 to 15\n"},
        {{"create", "new.bnk", "good.sbi", "range.txt"}, "bnktool: range.txt:2: modulator ar 99"},
        {{"create", "keep.bnk", "short.sbi"}, "bnktool: short.sbi: SBI file cut short (20 bytes, need at least 47)\n"},
        {{"create", "keep.bnk", "fake.sbi"}, "bnktool: fake.sbi: not an SBI file (no \"SBI\" signature)\n"},
        {{"create", "keep.bnk", "missing.txt"}, "bnktool: missing.txt: cannot open: No such file or directory\n"},
        {{"create", "new.bnk", "short.sbi"}, "bnktool: short.sbi: SBI file cut short"},
        {{"list", "broken.bnk"}, "bnktool: broken.bnk: too short for a BNK header (10 bytes, need 28)\n"},
        {{"import-wad", "new.bnk", "empty.wad"}, "bnktool: empty.wad: the WAD has no GENMIDI lump\n"},
        {{"import-wad", "new.bnk", "bad.txt"}, "bnktool: bad.txt: not a WAD file"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(dir, "bnktool", c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(dir.files(), before);
    EXPECT_EQ(read_bytes(dir / "keep.bnk"), (std::vector<std::uint8_t>{1, 2, 3}));

    // A command line it refuses: one line saying why, then where the help is.
    const struct {
        std::vector<std::string> args;
        const char* err;
    } refusals[] = {
        {{"frobnicate"}, "bnktool: unknown command 'frobnicate'\nTry 'bnktool --help'.\n"},
        {{}, "bnktool: a command is needed: list, create or import-wad\nTry 'bnktool --help'.\n"},
        {{"list"}, "bnktool: list takes one bank: list BANK.BNK\nTry 'bnktool --help'.\n"},
        {{"create", "x.bnk"},
         "bnktool: create takes a bank and its instruments: create OUT.BNK INPUT...\n"
         "Try 'bnktool --help'.\n"},
        {{"import-wad", "x.bnk"},
         "bnktool: import-wad takes a bank and a WAD: import-wad OUT.BNK FILE.WAD\n"
         "Try 'bnktool --help'.\n"},
    };
    for (const auto& c : refusals) {
        ToolRun refused = run(dir, "bnktool", c.args);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.err, c.err);
    }
}

TEST(BnktoolCli, UnwritableTargetIsReportedAndNothingIsLeft) {
    ScratchDir dir;
    write_text(dir / "bank.txt", PIANO_TEXT);
    ToolRun r = run(dir, "bnktool", {"create", "no/such/dir/x.bnk", "bank.txt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("bnktool: no/such/dir/x.bnk: cannot create a file beside it"), std::string::npos) << r.err;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"bank.txt"});
}

std::vector<std::uint8_t> small_song() {
    std::vector<midi2ims::SmfTrack> t(1);
    t[0].name(0, "Tiny");
    t[0].program(0, 0, 73);
    t[0].note(0, 240, 0, 72, 100);
    t[0].note(240, 240, 9, 36, 100);
    return midi2ims::build_smf(t, {0, 480, true});
}

TEST(Midi2imsCli, ConvertsChecksNamesAgainstTheBankAndDumps) {
    ScratchDir dir;
    write_bytes(dir / "tiny.mid", small_song());
    write_text(dir / "bank.txt", std::string(PIANO_TEXT) + "instrument FLUTE\n" +
                                     "  modulator ksl 0 mult 1 fb 0 ar 8 sl 1 eg 1 dr 1 rr 5 tl 30 am 0 vib 1 ksr 0 fm 1 wave 0\n"
                                     "  carrier   ksl 0 mult 1 fb 0 ar 7 sl 1 eg 1 dr 1 rr 5 tl 0 am 0 vib 1 ksr 0 fm 0 wave 0\n");
    ASSERT_EQ(run(dir, "bnktool", {"create", "b.bnk", "bank.txt"}).exit_code, 0);

    ToolRun r = run(dir, "midi2ims", {"-b", "b.bnk", "-t", "48", "tiny.mid", "tiny.ims"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("percussive mode, 48 ticks per beat, basic tempo 120"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("instruments: FLUTE"), std::string::npos) << r.out;

    ToolRun d = run(dir, "midi2ims", {"--dump", "tiny.ims"});
    ASSERT_EQ(d.exit_code, 0) << d.err;
    EXPECT_NE(d.out.find("title \"Tiny\""), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("voice  0 instrument 0 FLUTE"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("voice  6 note on 36"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("end of song"), std::string::npos) << d.out;
}

TEST(Midi2imsCli, BadInputGetsOneMessageAndLeavesNoFile) {
    ScratchDir dir;
    auto song = small_song();
    auto cut = song;
    cut.resize(cut.size() - 6);
    write_bytes(dir / "cut.mid", cut);
    write_bytes(dir / "song.mid", song);
    write_bytes(dir / "text.mid", {'h', 'i'});
    write_bytes(dir / "bad.bnk", std::vector<std::uint8_t>(5, 0));
    write_bytes(dir / "keep.ims", {9, 9});
    write_bytes(dir / "bad.ims", std::vector<std::uint8_t>(70, 0));
    const auto before = dir.files();

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {{"cut.mid", "keep.ims"}, 1, "midi2ims: cut.mid: track 0: chunk of"},
        {{"text.mid", "keep.ims"}, 1, "midi2ims: text.mid: not a MIDI file (no MThd header)\n"},
        {{"-b", "bad.bnk", "song.mid", "keep.ims"}, 1, "midi2ims: bad.bnk: too short for a BNK header"},
        {{"-b", "none.bnk", "song.mid", "keep.ims"}, 1, "midi2ims: none.bnk: cannot open"},
        {{"--dump", "bad.ims"}, 1, "midi2ims: bad.ims: too short for an IMS header"},
        {{"-t", "0", "song.mid", "keep.ims"}, 2, "midi2ims: -t takes a number from 1 to 255\n"},
        {{"--mode", "loud", "song.mid", "keep.ims"}, 2, "midi2ims: --mode takes auto, melodic or percussive\n"},
        {{"-p", "200=X", "song.mid", "keep.ims"}, 2, "midi2ims: -p takes PROGRAM=NAME"},
        {{"song.mid"}, 2, "midi2ims: expected an input MIDI file and an output IMS file\n"},
        {{"--wobble", "song.mid", "keep.ims"}, 2,
         "midi2ims: unknown option '--wobble'\nTry 'midi2ims --help'.\n"},
        {{"--bank"}, 2, "midi2ims: --bank needs a file\nTry 'midi2ims --help'.\n"},
        {{"--dump", "a.ims", "b"}, 2, "midi2ims: --dump takes one IMS file and nothing else\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(dir, "midi2ims", c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.front();
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // A file it cannot use: one line; a command line it refuses: one
        // line, then where the help is.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.exit_code) << r.err;
        if (c.exit_code == 2) {
            EXPECT_TRUE(r.err.ends_with("\nTry 'midi2ims --help'.\n")) << r.err;
        }
    }
    EXPECT_EQ(dir.files(), before);
    EXPECT_EQ(read_bytes(dir / "keep.ims"), (std::vector<std::uint8_t>{9, 9}));
}

// The committed demo files are what the tools make from their sources.
TEST(Samples, DemoFilesAreReproducedByTheTools) {
    const std::filesystem::path samples = PT_SAMPLES_DIR;
    ASSERT_TRUE(std::filesystem::exists(samples / "demo.bnk"));
    ScratchDir dir;
    ASSERT_EQ(run(dir, "make-demo-midi", {"."}).exit_code, 0);
    for (const char* name : {"frere.mid", "ode.mid"})
        EXPECT_EQ(read_bytes(dir / name), read_bytes(samples / name)) << name;

    const std::string bank = (samples / "demo.bnk").string();
    struct Song {
        const char* name;
        const char* mode;
    };
    for (Song s : {Song{"frere", "melodic"}, Song{"ode", "percussive"}}) {
        std::string mid = std::string(s.name) + ".mid", ims = std::string(s.name) + ".ims";
        ToolRun r = run(dir, "midi2ims", {"-q", "-b", bank, "-m", s.mode, mid, ims});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_bytes(dir / ims), read_bytes(samples / ims)) << ims;
    }

    const std::filesystem::path wad = "/usr/share/games/doom/freedoom2.wad";
    if (!std::filesystem::exists(wad)) GTEST_SKIP() << "freedoom not installed: demo.bnk not rebuilt";
    ASSERT_EQ(run(dir, "bnktool", {"import-wad", "demo.bnk", wad.string()}).exit_code, 0);
    EXPECT_EQ(read_bytes(dir / "demo.bnk"), read_bytes(samples / "demo.bnk"));
}

// What the tools make plays in the player: the demo songs converted here
// from their MIDI sources, with the imported demo bank, run through
// talvo-render to the song's own end. Every instrument is found, the song
// stops by itself within minutes, and the card gets notes (and drums).
TEST(Samples, ConvertedSongsPlayInTalvoToTheirEnd) {
    const std::filesystem::path samples = PT_SAMPLES_DIR;
    ScratchDir dir;
    ASSERT_EQ(run(dir, "make-demo-midi", {"."}).exit_code, 0);
    const std::string bank = (samples / "demo.bnk").string();
    struct Song {
        const char* name;
        const char* mode;
        const char* bank_info;
        bool drums;
    };
    for (Song s : {Song{"frere", "melodic", "Bank Info : 4/4", false},
                   Song{"ode", "percussive", "Bank Info : 3/3", true}}) {
        SCOPED_TRACE(s.name);
        const std::string mid = std::string(s.name) + ".mid", ims = std::string(s.name) + ".ims";
        ASSERT_EQ(run(dir, "midi2ims", {"-q", "-b", bank, "-m", s.mode, mid, ims}).exit_code, 0);
        ToolRun played = run(dir, "talvo-render", {"--tail", "0", "--vgm", "out.vgm", ims, bank});
        ASSERT_EQ(played.exit_code, 0) << played.err;
        EXPECT_NE(played.out.find(s.bank_info), std::string::npos) << played.out;

        // The VGM: its length in 44100 Hz samples, then OPL3 commands from 0x80.
        const std::vector<std::uint8_t> vgm = read_bytes(dir / "out.vgm");
        ASSERT_GT(vgm.size(), 0x80u);
        auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(vgm[at] | vgm[at + 1] << 8 | vgm[at + 2] << 16 |
                                              vgm[at + 3] << 24);
        };
        const std::uint32_t samples_total = u32(0x18);
        EXPECT_GT(samples_total, 5u * 44100);
        EXPECT_LT(samples_total, 300u * 44100);
        int key_ons = 0, drum_hits = 0;
        for (std::size_t at = 0x80; at < vgm.size() && vgm[at] != 0x66;) {
            const std::uint8_t command = vgm[at];
            ASSERT_TRUE(command == 0x5E || command == 0x5F || command == 0x61) << at;
            if (command == 0x5E && at + 2 < vgm.size()) {
                const std::uint8_t reg = vgm[at + 1], value = vgm[at + 2];
                key_ons += reg >= 0xB0 && reg <= 0xB8 && (value & 0x20);
                drum_hits += reg == 0xBD && (value & 0x20) && (value & 0x1F);
            }
            at += 3;
        }
        EXPECT_GT(key_ons, 20);
        EXPECT_EQ(drum_hits > 0, s.drums);
    }
}

} // namespace
