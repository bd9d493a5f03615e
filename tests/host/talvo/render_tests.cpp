// talvo-render and the runner: options, the program's view of its files,
// when the key comes, the VGM file against the writes the card received and
// the WAV file against the card's sound rendered in one go.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "host/common/resampler.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/render.h"
#include "host/talvo/talvo_pc.h"
#include "host/talvo/vgm_writer.h"
#include "tests/player/song_files.h"
#include "tests/support/main_call.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/file_bytes.h"

namespace host::talvo {
namespace {

namespace fs = std::filesystem;
using playertest::BnkFile;
using playertest::Bytes;
using playertest::ImsFile;

constexpr machine::Units SECOND = machine::PIT_INPUT_HZ;
const std::string BANNER = "\nAdLib Kestrune IMS Player\n\n";

using testsupport::u16;
using testsupport::u32;

// A 44-byte-header PCM WAV file, its header checked against its size.
struct Wav {
    std::uint16_t format = 0, channels = 0, block_align = 0, bits = 0;
    std::uint32_t rate_hz = 0, bytes_per_second = 0;
    std::vector<std::int16_t> samples;
};

Wav parse_wav(const Bytes& b) {
    Wav wav;
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return wav;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    wav.format = u16(b, 20);
    wav.channels = u16(b, 22);
    wav.rate_hz = u32(b, 24);
    wav.bytes_per_second = u32(b, 28);
    wav.block_align = u16(b, 32);
    wav.bits = u16(b, 34);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32(b, 40), b.size() - 44);
    for (std::size_t at = 44; at + 1 < b.size(); at += 2)
        wav.samples.push_back(static_cast<std::int16_t>(u16(b, at)));
    return wav;
}

// A register write as a VGM file holds it.
struct VgmWrite {
    std::uint64_t sample;
    std::uint8_t command, reg, value;
    friend bool operator==(const VgmWrite&, const VgmWrite&) = default;
};

std::ostream& operator<<(std::ostream& os, const VgmWrite& w) {
    return os << w.sample << ":" << std::hex << int(w.command) << " " << int(w.reg) << " "
              << int(w.value) << std::dec;
}

// Walks the commands; fails on anything but 0x61 waits, the three write
// commands and a final 0x66 right before the GD3 tag.
struct ParsedVgm {
    std::vector<VgmWrite> writes;
    bool wait_after_last_write = false;
    std::uint64_t samples = 0;
};

ParsedVgm parse_vgm(const Bytes& b) {
    ParsedVgm vgm;
    EXPECT_GE(b.size(), 0x81u);
    if (b.size() < 0x81) return vgm;
    std::size_t at = 0x34 + u32(b, 0x34);
    while (at < b.size()) {
        const std::uint8_t cmd = b[at];
        if (cmd == 0x66) {
            EXPECT_EQ(at + 1, 0x14 + u32(b, 0x14)) << "data after the end";
            return vgm;
        }
        if (at + 2 >= b.size()) break;
        if (cmd == 0x61) {
            vgm.samples += b[at + 1] | b[at + 2] << 8;
            vgm.wait_after_last_write = true;
        } else if (cmd == 0x5A || cmd == 0x5E || cmd == 0x5F) {
            vgm.writes.push_back({vgm.samples, cmd, b[at + 1], b[at + 2]});
            vgm.wait_after_last_write = false;
        } else {
            ADD_FAILURE() << "unexpected command " << int(cmd) << " at " << at;
            return vgm;
        }
        at += 3;
    }
    ADD_FAILURE() << "no end of data";
    return vgm;
}

class Render : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();

    std::string put(const std::string& name, const Bytes& bytes) {
        return scratch.write(name, bytes).string();
    }

    using Result = testsupport::MainExit;
    Result render(std::vector<std::string> args) {
        return testsupport::call_main("talvo-render", std::move(args), render_main);
    }

    // The same run as talvo-render makes for args, listening to the card:
    // its writes, the machine time the run ends at, when the song stopped
    // and the first key check that found the key.
    struct CardRun {
        std::vector<machine::OplRegisterWrite> writes;
        machine::Units end_units = 0;
        std::optional<machine::Units> song_end_units;
        std::optional<machine::Units> key_seen_units;
    };
    CardRun card_run(const std::vector<std::string>& args) {
        auto parsed = parse_render_arguments(args);
        EXPECT_TRUE(parsed.ok()) << parsed.error();
        CardRun run;
        if (!parsed.ok()) return run;
        TalvoPc pc(parsed.value().run);
        pc.add_write_listener(
            [&](const machine::OplRegisterWrite& w) { run.writes.push_back(w); });
        pc.set_turns([&](machine::Units t) {
            const bool key = t >= key_rule(parsed.value()).key_units(pc.song_end_units());
            if (key && !run.key_seen_units) run.key_seen_units = t;
            return key;
        });
        EXPECT_EQ(pc.run(), 0);
        run.end_units = pc.machine().now();
        run.song_end_units = pc.song_end_units();
        return run;
    }

    // No file of that name or its temporary one in the folder.
    void expect_no_files_but(const std::set<std::string>& names) {
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_TRUE(names.count(entry.path().filename().string()))
                << "left behind: " << entry.path();
    }

    // A tempo event (96 ticks a second), a note with a delay of 5, the end.
    std::pair<std::string, std::string> small_song() {
        ImsFile ims;
        ims.music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00, 0xC0, 0x00, 0x00,
                     0x90, 0x3C, 0x64, 0x05, 0xFC};
        ims.names = {"piano", "harp"};
        return {put("song.ims", ims.bytes()), put("bank.bnk", BnkFile::sorted({"piano"}).bytes())};
    }
    // What talvo-render says of small_song's bank, as talvo does.
    static constexpr char HARP_MISSING[] = "talvo-render: song.ims: not in the bank: harp\n";
};

TEST(RenderArguments, OptionsAndTheirValues) {
    auto parsed = parse_render_arguments({"--vgm", "out.vgm", "--chip", "opl2", "--port=0x220",
                                          "--seconds", "1.5", "--tail=0", "--wav", "out.wav",
                                          "--rate=44100", "a.ims", "-", "--", "--b.bnk"});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const RenderOptions& o = parsed.value();
    EXPECT_EQ(o.vgm_path, "out.vgm");
    EXPECT_EQ(o.wav_path, "out.wav");
    EXPECT_EQ(o.wav_rate_hz, 44100u);
    EXPECT_EQ(o.run.chip, ChipChoice::opl2);
    EXPECT_EQ(o.run.port, 0x220);
    EXPECT_EQ(o.seconds, 1.5);
    EXPECT_EQ(o.tail_seconds, 0.0);
    EXPECT_EQ(o.run.files, (std::vector<std::string>{"a.ims", "-", "--b.bnk"}));

    auto defaults = parse_render_arguments({"x"});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value().run.chip, ChipChoice::opl3);
    EXPECT_EQ(defaults.value().run.port, 0x388);
    EXPECT_FALSE(defaults.value().seconds);
    EXPECT_EQ(defaults.value().tail_seconds, 2.0);
    EXPECT_FALSE(defaults.value().vgm_path);
    EXPECT_FALSE(defaults.value().wav_path);
    EXPECT_FALSE(defaults.value().wav_rate_hz);
    for (const char* rate : {"8000", "384000", "49716"})
        EXPECT_TRUE(parse_render_arguments({"--wav", "x.wav", "--rate", rate}).ok()) << rate;
    EXPECT_EQ(parse_render_arguments({"--port", "ffff", "--chip", "none"}).value().run.port,
              0xFFFF);
}

TEST(RenderArguments, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x", "a"}, "unknown option '-x'"},
        {{"a", "--vgm"}, "option '--vgm' needs a value"},
        {{"--vgm="}, "option '--vgm' needs a file name"},
        {{"--chip", "opl4"}, "--chip takes opl2, opl3 or none, not 'opl4'"},
        {{"--port", "3z8"}, "--port takes a hexadecimal port, not '3z8'"},
        {{"--port", "12345"}, "--port takes a hexadecimal port, not '12345'"},
        {{"--port", "fffe"}, "--port: the card's ports would run past FFFF"},
        {{"--seconds", "-1"}, "--seconds takes a number of seconds, 0 or more, not '-1'"},
        {{"--seconds", "nan"}, "--seconds takes a number of seconds, 0 or more, not 'nan'"},
        {{"--tail", "2s"}, "--tail takes a number of seconds, 0 or more, not '2s'"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--wav="}, "option '--wav' needs a file name"},
        {{"--wav", "a.wav", "--rate"}, "option '--rate' needs a value"},
        {{"--rate", "44100", "a", "b"}, "option '--rate' is for '--wav'"},
        {{"--wav", "x.wav", "--vgm", "./x.wav"}, "--wav and --vgm name the same file"},
    };
    for (const char* rate : {"7999", "384001", "44.1k", "-44100", "", "4410000000", "0x1000"})
        cases.push_back({{"--wav", "a.wav", "--rate", rate},
                         "--rate takes a whole number of Hz from 8000 to 384000, not '" +
                             std::string(rate) + "'"});
    for (const auto& c : cases) {
        auto parsed = parse_render_arguments(c.args);
        EXPECT_FALSE(parsed.ok()) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST_F(Render, HelpAndBadOptionsEndBeforeTheProgram) {
    Result help = render({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: talvo-render [options] SONG.IMS BANK.BNK\n", 0), 0u);
    Result bad = render({"--bogus", "a", "b"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "talvo-render: unknown option '--bogus'\nTry 'talvo-render --help'.\n");
    Result no_vgm = render({"--vgm", (dir / "no" / "such" / "x.vgm").string(), "a", "b"});
    EXPECT_EQ(no_vgm.code, 1);
    EXPECT_EQ(no_vgm.out, "");
    EXPECT_NE(no_vgm.err.find("cannot write"), std::string::npos);
}

TEST_F(Render, PositionalArgumentsReachTheProgramWhateverTheirNumber) {
    auto [song, bank] = small_song();
    const std::string usage = BANNER + "Usage : TALVO [IMS filename] [BNK filename]\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {song}, {song, bank, bank}}) {
        Result r = render(args);
        EXPECT_EQ(r.code, 44);
        EXPECT_EQ(r.out, usage);
    }
    Result missing = render({(dir / "none.ims").string(), bank});
    EXPECT_EQ(missing.code, 28);
    EXPECT_EQ(missing.out, BANNER + "Error : IMS file not found!\n");
    Result no_bank = render({song, (dir / "none.bnk").string()});
    EXPECT_EQ(no_bank.code, 28);
    EXPECT_EQ(no_bank.out, BANNER + "Error : BNK file not found!\n");
}

TEST(Runner, FilesBecomeDosPathsOnDriveZ) {
    const std::string cwd = machine::Dos::dos_path_for_host(fs::current_path());
    RunOptions options;
    options.files = {"/home/ann/a b.ims", "rel/x.bnk", "/"};
    EXPECT_EQ(TalvoPc(options).runner.arguments(),
              (std::vector<std::string>{"C:\\TALVO\\TALVO.EXE", "Z:\\home\\ann\\a b.ims",
                                        cwd + "\\rel\\x.bnk", "Z:\\"}));
}

// The file holds every write the card received, at the sample its time
// falls in, in order, and nothing after the last one.
TEST_F(Render, VgmHoldsEveryWriteOfTheCard) {
    auto [song, bank] = small_song();
    struct Case {
        std::string chip, port, console_line;
        std::uint32_t clock_at_50, clock_at_5c;
        std::uint8_t first_command;
    };
    const std::vector<Case> cases = {
        {"opl3", "388", "AdLib I/O Port : 388h  Bank Info : 1/2\n", 0, 14318180, 0x5E},
        {"opl2", "220", "AdLib I/O Port : 220h  Bank Info : 1/2\n", 3579545, 0, 0x5A},
        {"none", "388", "AdLib I/O Port : 0h  Bank Info : 1/2\n", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        const std::string vgm_path = (dir / ("song-" + c.chip + ".vgm")).string();
        Result r = render({"--chip", c.chip, "--port", c.port, "--vgm", vgm_path, song, bank});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, BANNER + c.console_line);
        EXPECT_EQ(r.err, HARP_MISSING);

        // The same run once more, listening to the card itself.
        std::vector<VgmWrite> expected;
        for (const auto& w : card_run({"--chip", c.chip, "--port", c.port, song, bank}).writes) {
            std::uint8_t command = c.chip == "opl2" ? 0x5A : w.bank ? 0x5F : 0x5E;
            expected.push_back({w.units * 44100 / 1193182, command, w.reg, w.value});
        }

        const Bytes file = testsupport::read_bytes(vgm_path);
        ParsedVgm vgm = parse_vgm(file);
        EXPECT_EQ(vgm.writes, expected);
        EXPECT_FALSE(vgm.wait_after_last_write);
        ASSERT_GE(file.size(), 0x81u);
        EXPECT_EQ(u32(file, 0x04), file.size() - 4);
        EXPECT_EQ(u32(file, 0x08), 0x151u);
        EXPECT_EQ(u32(file, 0x18), vgm.samples);
        EXPECT_EQ(u32(file, 0x50), c.clock_at_50);
        EXPECT_EQ(u32(file, 0x5C), c.clock_at_5c);
        if (c.chip == "none") {
            EXPECT_TRUE(vgm.writes.empty());
            continue;
        }
        // The probe's first write at the card's port starts the file; fm_shutdown ends it.
        ASSERT_GE(vgm.writes.size(), 245u * 2);
        EXPECT_EQ(vgm.writes.front(),
                  (VgmWrite{vgm.writes.front().sample, c.first_command, 0x04, 0x60}));
        if (c.chip == "opl3") {
            EXPECT_EQ(vgm.writes.back(), (VgmWrite{vgm.samples, 0x5F, 0x05, 0x00}));
        }
        // The song ran: the note's key-on is there.
        EXPECT_NE(std::find_if(vgm.writes.begin(), vgm.writes.end(),
                               [&](const VgmWrite& w) { return w.reg == 0xB0 && w.value == 0x31; }),
                  vgm.writes.end());
    }
    // The files are in place under their own names, nothing beside them.
    expect_no_files_but({"song.ims", "bank.bnk", "song-opl3.vgm", "song-opl2.vgm", "song-none.vgm"});
}

// The default key comes the tail after the interrupt that stopped the song;
// --seconds puts it anywhere; an endless song gets an hour.
TEST_F(Render, KeyComesAtItsMachineTime) {
    auto [song, bank] = small_song();
    ImsFile endless;
    endless.music = {0x90, 0x3C, 0x64};
    endless.music.insert(endless.music.end(), 400, 0xF8); // 96000 ticks at 18.2 a second
    endless.music.insert(endless.music.end(), {0x00, 0xFC});
    const std::string endless_song = put("endless.ims", endless.bytes());

    struct Case {
        std::vector<std::string> args;
        std::string what;
    };
    const std::vector<Case> cases = {
        {{song, bank}, "tail"},
        {{"--tail", "0.25", song, bank}, "tail"},
        {{"--seconds", "3", song, bank}, "seconds"},
        {{"--seconds", "0", song, bank}, "seconds"},
        {{endless_song, bank}, "hour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto parsed = parse_render_arguments(c.args);
        ASSERT_TRUE(parsed.ok());
        const RenderOptions& o = parsed.value();
        const CardRun run = card_run(c.args);
        const std::vector<machine::OplRegisterWrite>& writes = run.writes;
        const std::optional<machine::Units>& key_seen = run.key_seen_units;
        ASSERT_TRUE(key_seen);

        machine::Units due = 0;
        if (c.what == "tail") {
            ASSERT_TRUE(run.song_end_units);
            // The note's four writes are the last before the end; its
            // interrupt came 7 units before the first (address write and
            // six settling reads), and the end 5 + 1 interrupts later.
            std::vector<machine::OplRegisterWrite> before;
            for (const auto& w : writes)
                if (w.units < *run.song_end_units) before.push_back(w);
            ASSERT_GE(before.size(), 4u);
            const machine::Units note_interrupt = before[before.size() - 4].units - 7;
            EXPECT_EQ(*run.song_end_units, note_interrupt + 6 * 12428);
            due = *run.song_end_units + units_of_seconds(o.tail_seconds);
        } else if (c.what == "seconds") {
            due = units_of_seconds(*o.seconds);
        } else {
            EXPECT_FALSE(run.song_end_units);
            due = ONE_HOUR_UNITS;
        }
        // Seen at the first look after it is due: within one timer period.
        EXPECT_GE(*key_seen, due);
        EXPECT_LT(*key_seen, due + 65536 + 2000);
        // And then the program shuts the card down.
        ASSERT_FALSE(writes.empty());
        EXPECT_GE(writes.back().units, *key_seen);
    }
}

// The file holds the card's sound from machine time 0 to the run's end,
// exactly as the chip renders it in one go from the writes the card got
// (and so as resampled in one go), whichever way the run cut it up; its
// header says so.
TEST_F(Render, WavHoldsTheCardsSoundOfTheWholeRun) {
    auto [song, bank] = small_song();
    struct Case {
        std::string chip;
        std::optional<std::uint32_t> rate_hz;
    };
    const std::vector<Case> cases = {
        {"opl3", std::nullopt}, {"opl2", std::nullopt}, {"opl3", 44100},
        {"opl2", 22050},        {"none", std::nullopt}, {"none", 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip + " at " + std::to_string(c.rate_hz.value_or(0)));
        const std::string wav_path = (dir / "song.wav").string();
        const std::vector<std::string> args = {"--chip", c.chip, "--tail", "0.5", song, bank};
        std::vector<std::string> wav_args = {"--wav", wav_path};
        if (c.rate_hz) wav_args.push_back("--rate=" + std::to_string(*c.rate_hz));
        wav_args.insert(wav_args.end(), args.begin(), args.end());
        Result r = render(wav_args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, HARP_MISSING);
        const Wav wav = parse_wav(testsupport::read_bytes(wav_path));
        expect_no_files_but({"song.ims", "bank.bnk", "song.wav"});

        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.block_align, 4);
        EXPECT_EQ(wav.rate_hz, c.rate_hz.value_or(49716));
        EXPECT_EQ(wav.bytes_per_second, 4 * wav.rate_hz);

        const CardRun run = card_run(args);
        // Every chip sample that starts before the end; resampled, every
        // output frame that falls before the last chip sample's end.
        const std::uint64_t chip_frames = (run.end_units + 23) / 24;
        std::uint64_t frames = chip_frames;
        if (c.rate_hz)
            frames = (chip_frames * 24 * *c.rate_hz + 1193182 - 1) / 1193182;
        EXPECT_EQ(wav.samples.size(), 2 * frames);

        std::vector<std::int16_t> expected;
        if (c.chip == "none") {
            expected.assign(2 * chip_frames, 0);
        } else {
            machine::OplStream stream(c.chip == "opl2" ? machine::OplKind::opl2
                                                       : machine::OplKind::opl3);
            for (const auto& w : run.writes) stream.write(w);
            stream.render_until(run.end_units, expected);
            ASSERT_FALSE(run.writes.empty());
            // The chip's last reset falls in the last samples, not after them.
            EXPECT_LT(run.writes.back().units / 24, chip_frames);
        }
        if (c.rate_hz) {
            Resampler resampler = Resampler::from_chip(*c.rate_hz);
            std::vector<std::int16_t> resampled;
            resampler.process(expected, resampled);
            resampler.flush(resampled);
            expected = resampled;
        }
        EXPECT_TRUE(wav.samples == expected);
        const bool silent = std::all_of(wav.samples.begin(), wav.samples.end(),
                                        [](std::int16_t v) { return v == 0; });
        EXPECT_EQ(silent, c.chip == "none");
    }
}

// Nothing sounds before the sample the key-on write falls in, and the same
// run gives the same file.
TEST_F(Render, WavIsTheSameEachTimeAndTheNoteStartsOnTime) {
    auto [song, bank] = small_song();
    const std::string first = (dir / "first.wav").string(), second = (dir / "second.wav").string();
    ASSERT_EQ(render({"--wav", first, song, bank}).code, 0);
    ASSERT_EQ(render({"--wav=" + second, song, bank}).code, 0);
    const Bytes bytes = testsupport::read_bytes(first);
    EXPECT_EQ(bytes, testsupport::read_bytes(second));

    const CardRun run = card_run({song, bank});
    auto key_on = std::find_if(run.writes.begin(), run.writes.end(), [](const auto& w) {
        return w.reg == 0xB0 && (w.value & 0x20);
    });
    ASSERT_NE(key_on, run.writes.end());
    const Wav wav = parse_wav(bytes);
    std::size_t first_sound = 0;
    while (first_sound < wav.samples.size() && std::abs(wav.samples[first_sound]) < 64)
        ++first_sound;
    ASSERT_LT(first_sound, wav.samples.size());
    const std::uint64_t key_on_sample = key_on->units / 24;
    // The test instrument's attack may be slow, so only the start is pinned.
    EXPECT_GE(first_sound / 2, key_on_sample);
}

// A file that cannot be written ends the run with 1 and leaves nothing:
// not at the start, not at the rename into place, not half-way through.
TEST_F(Render, FailedWavOrVgmLeavesNoFile) {
    auto [song, bank] = small_song();
    const std::set<std::string> inputs = {"song.ims", "bank.bnk"};

    Result no_dir = render({"--wav", (dir / "no" / "x.wav").string(), song, bank});
    EXPECT_EQ(no_dir.code, 1);
    EXPECT_EQ(no_dir.out, "");
    EXPECT_EQ(no_dir.err.rfind("talvo-render: cannot write '" + (dir / "no" / "x.wav").string() +
                                   "': ",
                               0),
              0u)
        << no_dir.err;

    // A folder in the way: refused before the sound is made.
    fs::create_directory(dir / "taken.wav");
    Result taken = render({"--wav", (dir / "taken.wav").string(), song, bank});
    EXPECT_EQ(taken.code, 1);
    EXPECT_NE(taken.err.find("cannot write"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "taken.wav"));
    EXPECT_TRUE(fs::is_empty(dir / "taken.wav"));
    expect_no_files_but({"song.ims", "bank.bnk", "taken.wav"});
    fs::remove(dir / "taken.wav");

    // The same for the VGM file.
    fs::create_directory(dir / "taken.vgm");
    Result taken_vgm = render({"--vgm", (dir / "taken.vgm").string(), song, bank});
    EXPECT_EQ(taken_vgm.code, 1);
    EXPECT_EQ(taken_vgm.err,
              "talvo-render: cannot write '" + (dir / "taken.vgm").string() + "': Is a directory\n");
    EXPECT_TRUE(fs::is_empty(dir / "taken.vgm"));
    expect_no_files_but({"song.ims", "bank.bnk", "taken.vgm"});
    fs::remove(dir / "taken.vgm");

    // The VGM file cannot be made after the WAV file was started.
    Result no_vgm = render({"--wav", (dir / "a.wav").string(), "--vgm",
                            (dir / "no" / "a.vgm").string(), song, bank});
    EXPECT_EQ(no_vgm.code, 1);
    expect_no_files_but(inputs);

    // A file size limit stops the writing a few seconds in; the run then
    // ends at once (as a key would end it) rather than after its hour.
    const testsupport::ChildExit limited = testsupport::run_child({.body = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::string> args = {"talvo-render", "--wav", (dir / "big.wav").string(),
                                         "--seconds", "3600", song, bank};
        auto parsed = parse_render_arguments({args.begin() + 1, args.end()});
        std::FILE* null = std::fopen("/dev/null", "w");
        const RenderResult r = render_run(parsed.value(), null, null);
        return r.exit_code == 1 && r.end_units < 60 * SECOND ? 0 : 1;
    }});
    ASSERT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.code, 0) << "the run went on or did not fail";
    expect_no_files_but(inputs);
}

// On a terminal, standard error shows the bar and wipes it at the end; the
// program's output stays clean.
TEST_F(Render, ProgressBarOnATerminalOnly) {
    auto [song, bank] = small_song();
    const fs::path out_path = dir / "out.txt";
    const testsupport::ChildExit run = testsupport::run_child({
        .body = [&] {
            auto parsed = parse_render_arguments(
                {"--seconds", "5", "--wav", (dir / "a.wav").string(), song, bank});
            if (!parsed.ok()) return 3;
            // Every idle moment redraws, so that a short run shows the bar.
            parsed.value().progress_interval = std::chrono::milliseconds(0);
            std::FILE* err = ::fdopen(::dup(STDERR_FILENO), "w");
            std::FILE* out = std::fopen(out_path.c_str(), "w");
            const RenderResult r = render_run(parsed.value(), out, err);
            std::fclose(out);
            std::fclose(err);
            return r.exit_code;
        },
        .on_terminal = true,
    });
    ASSERT_EQ(run.signal, 0);
    EXPECT_EQ(run.code, 0);
    const std::string& seen = run.out;
    EXPECT_NE(seen.find("\rtalvo-render: ["), std::string::npos) << seen.substr(0, 200);
    EXPECT_NE(seen.find("%  0:0"), std::string::npos);
    EXPECT_NE(seen.find(" of 0:05"), std::string::npos);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K");
    const Bytes out = testsupport::read_bytes(out_path);
    EXPECT_EQ(std::string(out.begin(), out.end()), BANNER + "AdLib I/O Port : 388h  Bank Info : 1/2\n");

    // Not a terminal: not a byte on standard error.
    EXPECT_EQ(render({"--seconds", "5", "--wav", (dir / "b.wav").string(), song, bank}).err, HARP_MISSING);

    // Every redraw fits the terminal, however narrow: the bar gives way first.
    for (const unsigned short columns : {40, 24, 100}) {
        SCOPED_TRACE(columns);
        const testsupport::ChildExit narrow = testsupport::run_child({
            .body = [&] {
                winsize size{};
                size.ws_row = 24;
                size.ws_col = columns;
                ::ioctl(STDERR_FILENO, TIOCSWINSZ, &size);
                auto parsed = parse_render_arguments(
                    {"--seconds", "5", "--wav", (dir / "c.wav").string(), song, bank});
                if (!parsed.ok()) return 3;
                parsed.value().progress_interval = std::chrono::milliseconds(0);
                std::FILE* err = ::fdopen(::dup(STDERR_FILENO), "w");
                std::FILE* out = std::fopen("/dev/null", "w");
                const RenderResult r = render_run(parsed.value(), out, err);
                std::fclose(out);
                std::fclose(err);
                return r.exit_code;
            },
            .on_terminal = true,
        });
        EXPECT_EQ(narrow.code, 0);
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = narrow.out.find("\rtalvo-render: ", at)) != std::string::npos; ++at) {
            const std::size_t end = narrow.out.find("\x1b[K", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LT(end - at - 1, columns) << narrow.out.substr(at + 1, end - at - 1);
            ++lines;
        }
        EXPECT_GT(lines, 0u);
    }
}

} // namespace
} // namespace host::talvo
