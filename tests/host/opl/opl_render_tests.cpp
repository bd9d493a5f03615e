// opl-render: reference streams played sample for sample as the cycle-exact
// renders have them, VGM files read field by field (gzip, loops, GD3, two
// chips), refusals that name what is wrong, and nothing left behind on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/common/gain.h"
#include "host/common/le_bytes.h"
#include "host/opl/collection.h"
#include "host/opl/opl_render.h"
#include "host/opl/vgm_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_call.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using host::le::put_u32;
using host::opl::VgmChip;
using testsupport::read_bytes;
using testsupport::wav_samples;

const fs::path DATA = fs::path(PT_TEST_DATA_DIR) / "opl-reference";

std::vector<std::uint8_t> gunzip_file(const fs::path& path) {
    std::vector<std::uint8_t> out;
    gzFile f = gzopen(path.string().c_str(), "rb");
    if (!f) return out;
    std::uint8_t buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(f);
    return out;
}

std::vector<std::int16_t> render(const host::opl::VgmSong& song, int loops = 2, double fade = 0) {
    std::vector<std::int16_t> out;
    host::opl::render_song(song, loops, fade, [&](const std::int16_t* s, std::size_t n) {
        out.insert(out.end(), s, s + 2 * n);
    });
    return out;
}

// --- the reference streams ---------------------------------------------------

// The reference's right channel comes one sample after its left, so ours[n]
// is held against reference[n + 1] there.
TEST(OplReference, StreamsPlaySampleForSampleAsTheReference) {
    // retrig_gap0ms: a key-off and key-on in one sample, then an attack of
    // rate 49; env_decay: decays after attacks of rate 15. The rest, cut to
    // where each shows its rule: slot timing of both outputs, what C0, E0 and
    // 104 latch and keep when NEW changes, the second bank without NEW, pairs
    // formed and dissolved with keys on, the key-scale number's note select,
    // drums without feedback, envelope steps at key-offs, transitions and
    // the fast rates, the tremolo depth's change.
    for (const char* name : {"sine_440", "wave5_opl3", "wave7_opl3", "fb3", "env_sustain",
                             "notesel1", "retrig_gap0ms", "env_decay",
                             "right_late_ch16_additive", "rhythm_hihat_feedback",
                             "rhythm_tom_feedback", "c0_unwritten_then_written",
                             "pan_kept_after_new_off", "wave_masked_new0_kept_after_new_on",
                             "4op_kept_after_new_off", "new0_port1_beside_bank0",
                             "4op_mask_before_new_same_sample", "4op_pan_second_channel_bank1",
                             "4op_dissolve_while_keys_on", "notesel_flip_then_fnum_rewrite",
                             "bank1_4op_form_while_sounding", "percussive_fast_release",
                             "percussive_fast_release_bank1", "env_rates_50_51",
                             "env_rates_55_59", "tremolo_depth_flip",
                             "bank1_connection_change_while_sounding", "keyoff_while_decaying",
                             "pan_left_on_bank1"}) {
        auto vgm = host::opl::read_vgm_file(DATA / (std::string(name) + ".vgm"));
        ASSERT_TRUE(vgm.song) << vgm.error;
        const std::vector<std::int16_t> ours = render(*vgm.song);
        const std::vector<std::int16_t> ref =
            wav_samples(gunzip_file(DATA / (std::string(name) + ".wav.gz")));
        ASSERT_EQ(ours.size(), ref.size()) << name;
        std::size_t differ = 0;
        for (std::size_t n = 0; n + 1 < ours.size() / 2; ++n)
            differ += ours[2 * n] != ref[2 * n] || ours[2 * n + 1] != ref[2 * n + 3];
        EXPECT_EQ(differ, 0u) << name;
    }
}

// --- VGM files ---------------------------------------------------------------

// A VGM 1.51 file: header, the commands, and a GD3 tag when a title is given.
struct VgmBuilder {
    std::vector<std::uint8_t> commands;
    std::size_t clock_field = 0x50; // YM3812
    std::uint32_t clock = 3579545;
    std::optional<std::size_t> loop_at; // offset into commands
    std::string title;
    std::vector<std::pair<std::size_t, std::uint32_t>> extra_fields;

    VgmBuilder& cmd(std::initializer_list<std::uint8_t> bytes) {
        commands.insert(commands.end(), bytes);
        return *this;
    }
    VgmBuilder& wait(std::uint16_t samples) {
        return cmd({0x61, static_cast<std::uint8_t>(samples), static_cast<std::uint8_t>(samples >> 8)});
    }
    void mark_loop() { loop_at = commands.size(); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b(0x80, 0);
        std::memcpy(b.data(), "Vgm ", 4);
        put_u32(b, 0x08, 0x151);
        put_u32(b, 0x34, 0x80 - 0x34);
        put_u32(b, clock_field, clock);
        for (auto [at, v] : extra_fields) put_u32(b, at, v);
        if (loop_at) put_u32(b, 0x1C, static_cast<std::uint32_t>(0x80 + *loop_at - 0x1C));
        b.insert(b.end(), commands.begin(), commands.end());
        b.push_back(0x66);
        if (!title.empty()) {
            put_u32(b, 0x14, static_cast<std::uint32_t>(b.size() - 0x14));
            std::vector<std::uint8_t> strings;
            auto add = [&](const std::string& s) {
                for (char c : s) strings.insert(strings.end(), {static_cast<std::uint8_t>(c), 0});
                strings.insert(strings.end(), {0, 0});
            };
            add(title);
            for (int i = 0; i < 10; ++i) add("");
            const std::size_t at = b.size();
            b.resize(at + 12);
            std::memcpy(&b[at], "Gd3 ", 4);
            put_u32(b, at + 4, 0x100);
            put_u32(b, at + 8, static_cast<std::uint32_t>(strings.size()));
            b.insert(b.end(), strings.begin(), strings.end());
        }
        put_u32(b, 0x04, static_cast<std::uint32_t>(b.size() - 4));
        return b;
    }
};

// A note on channel 0 keyed on for a while and off again: a loud sine.
VgmBuilder& note(VgmBuilder& v, std::uint8_t first = 0x5A) {
    for (auto [reg, value] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
             {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x01}, {0xA0, 0x44}})
        v.cmd({first, reg, value});
    v.cmd({first, 0xB0, 0x32}).wait(4410).cmd({first, 0xB0, 0x12}).wait(4410);
    return v;
}

class RenderFiles : public ::testing::Test {
protected:
    void write_gzip(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        gzFile f = gzopen(path.string().c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        gzclose(f);
    }
    // Runs the command line; out and err get what it printed.
    int run(std::vector<std::string> args) {
        testsupport::MainExit e =
            testsupport::call_main("opl-render", std::move(args), host::opl::render_main);
        out = std::move(e.out);
        err = std::move(e.err);
        return e.code;
    }
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    // A folder of its own per run, so that two builds' test runs never meet.
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    std::string out, err;
};

// 0.1 s of intro, then a loop of 0.2 s; written gzip-compressed as .vgz.
TEST_F(RenderFiles, GzipFileWithALoopPlaysItTwiceThenFades) {
    VgmBuilder v;
    v.title = "Loop Song";
    v.wait(4410);
    v.mark_loop();
    note(v);
    write_gzip(dir / "song.vgz", v.bytes());

    ASSERT_EQ(run({(dir / "song.vgz").string(), (dir / "song.wav").string(), "--fade", "0.1"}), 0)
        << err;
    EXPECT_NE(out.find("Loop Song"), std::string::npos) << out;
    const std::vector<std::int16_t> s = wav_samples(read_bytes(dir / "song.wav"));
    // 0.1 + 2 x 0.2 + 0.1 s of VGM time at 49716 Hz.
    const std::size_t frames = host::opl::chip_sample_of(4410 * 6, 3579545, 72);
    ASSERT_EQ(s.size(), 2 * frames);
    auto loud = [&](std::size_t from, std::size_t to) {
        int peak = 0;
        for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int{s[2 * i]}));
        return peak;
    };
    const std::size_t second = 49716 / 10; // samples in 0.1 s, near enough
    EXPECT_EQ(loud(0, second - 10), 0);           // the intro is silent
    EXPECT_GT(loud(second + 10, 2 * second), 2000); // first pass of the loop: the note
    EXPECT_GT(loud(3 * second + 10, 4 * second), 2000); // second pass: the note again
    EXPECT_EQ(s[s.size() - 2], 0);                // faded out at the end
    EXPECT_EQ(files_in_dir(), 2u);                // no temporary file left
}

// The bytes of a .vgz in memory read as the plain file; a refusal from
// memory names no file.
TEST_F(RenderFiles, GzipBytesInMemoryReadAsThePlainOnes) {
    VgmBuilder v;
    v.title = "Loop Song";
    v.wait(4410);
    v.mark_loop();
    note(v);
    write_gzip(dir / "song.vgz", v.bytes());
    std::vector<std::uint8_t> packed = read_bytes(dir / "song.vgz");
    const auto plain = host::opl::read_vgm(v.bytes());
    const auto inflated = host::opl::read_vgm(packed);
    ASSERT_TRUE(plain.song) << plain.error;
    ASSERT_TRUE(inflated.song) << inflated.error;
    EXPECT_EQ(inflated.song->title, "Loop Song");
    EXPECT_EQ(inflated.song->writes.size(), plain.song->writes.size());
    EXPECT_EQ(inflated.song->loop_position, plain.song->loop_position);
    EXPECT_EQ(inflated.song->end_position, plain.song->end_position);

    // Cut short, what the gzip data held is read, and said to be cut.
    packed.resize(packed.size() - 12);
    const auto cut = host::opl::read_vgm(packed);
    ASSERT_TRUE(cut.song) << cut.error;
    ASSERT_FALSE(cut.song->warnings.empty());
    EXPECT_EQ(cut.song->warnings[0].rfind("the gzip data is cut off at compressed offset", 0), 0u)
        << cut.song->warnings[0];
}

TEST_F(RenderFiles, LoopsShapeTheRender) {
    VgmBuilder v;
    v.wait(4410);
    v.mark_loop();
    note(v);
    auto song = host::opl::parse_vgm(v.bytes());
    ASSERT_TRUE(song.song) << song.error;
    const std::vector<std::int16_t> once = render(*song.song, 1);
    const std::vector<std::int16_t> three = render(*song.song, 3);
    EXPECT_EQ(once.size(), 2 * host::opl::chip_sample_of(4410 * 3, 3579545, 72));
    EXPECT_EQ(three.size(), 2 * host::opl::chip_sample_of(4410 * 7, 3579545, 72));
    EXPECT_TRUE(std::equal(once.begin(), once.end(), three.begin()));
}

// The gain comes after the resampler, as talvo-render's does: the file is the
// resampled sound through host::Gain, and what clips is counted.
TEST_F(RenderFiles, GainIsAppliedAfterResamplingAndClipsAreCounted) {
    VgmBuilder v;
    note(v);
    scratch.write("song.vgm", v.bytes());
    ASSERT_EQ(run({(dir / "song.vgm").string(), (dir / "plain.wav").string(), "--rate", "44100"}), 0)
        << err;
    ASSERT_EQ(run({(dir / "song.vgm").string(), (dir / "loud.wav").string(), "--rate", "44100",
                   "--gain", "20"}), 0)
        << err;
    const std::vector<std::int16_t> plain = wav_samples(read_bytes(dir / "plain.wav"));
    host::Gain gain(20);
    const std::int16_t* expected = gain.apply(plain.data(), plain.size());
    EXPECT_EQ(wav_samples(read_bytes(dir / "loud.wav")),
              std::vector<std::int16_t>(expected, expected + plain.size()));
    ASSERT_GT(gain.clipped(), 0u);
    EXPECT_NE(err.find("song.vgm: " + gain.clip_report()), std::string::npos) << err;
}

// Two YM3812s: the first plays on the left, the second on the right.
TEST_F(RenderFiles, DualYm3812IsPannedLeftAndRight) {
    VgmBuilder v;
    v.clock |= 0x40000000;
    note(v, 0xAA); // the second chip only
    auto song = host::opl::parse_vgm(v.bytes());
    ASSERT_TRUE(song.song) << song.error;
    EXPECT_TRUE(song.song->dual);
    const std::vector<std::int16_t> s = render(*song.song);
    int left = 0, right = 0;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        left = std::max(left, std::abs(int{s[i]}));
        right = std::max(right, std::abs(int{s[i + 1]}));
    }
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 2000);
}

TEST_F(RenderFiles, FlacIsWrittenAtTheRequestedRate) {
    VgmBuilder v;
    note(v);
    scratch.write("song.vgm", v.bytes());
    ASSERT_EQ(run({(dir / "song.vgm").string(), (dir / "song.flac").string(), "--rate=44100"}), 0)
        << err;
    const std::vector<std::uint8_t> f = read_bytes(dir / "song.flac");
    ASSERT_GT(f.size(), 42u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "fLaC");
    // STREAMINFO: 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of frames.
    const std::uint32_t rate = f[18] << 12 | f[19] << 4 | f[20] >> 4;
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ((f[20] >> 1) & 7, 1);                // two channels
    EXPECT_EQ(((f[20] & 1) << 4 | f[21] >> 4), 15); // 16 bits
    const std::uint64_t frames = std::uint64_t{f[21] & 0x0Fu} << 32 | std::uint64_t{f[22]} << 24 |
                                 f[23] << 16 | f[24] << 8 | f[25];
    EXPECT_NEAR(static_cast<double>(frames), 8820, 2);
    EXPECT_EQ(files_in_dir(), 2u);
}

// Refusals name what is wrong, and no output (nor a temporary) is left.
TEST_F(RenderFiles, BadInputIsRefusedByNameAndWritesNothing) {
    VgmBuilder other;
    other.extra_fields.push_back({0x0C, 3579545}); // an SN76489 too
    VgmBuilder command;
    command.cmd({0x50, 0x9F}); // an SN76489 write
    VgmBuilder ymf262;
    ymf262.cmd({0x5A, 0x20, 0x01}); // YM3812 write in a YMF262-only file
    ymf262.clock_field = 0x5C;
    ymf262.clock = 14318180;
    VgmBuilder loop;
    loop.wait(100);
    std::vector<std::uint8_t> bad_loop = loop.bytes();
    put_u32(bad_loop, 0x1C, 0x80 + 1 - 0x1C); // into the middle of the wait
    std::vector<std::uint8_t> far_data = VgmBuilder().bytes(); // 0x81 bytes
    put_u32(far_data, 0x34, 0x90 - 0x34);
    std::vector<std::uint8_t> far_loop = VgmBuilder().bytes();
    put_u32(far_loop, 0x1C, 0x90 - 0x1C);
    VgmBuilder unknown;
    unknown.cmd({0x20, 0x00});
    std::vector<std::uint8_t> old = VgmBuilder().bytes();
    put_u32(old, 0x08, 0x110);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"other.vgm", other.bytes(), "uses the SN76489, which opl-render does not play"},
        {"command.vgm", command.bytes(), "command 0x50 at offset 0x0080 (SN76489)"},
        {"ymf262.vgm", ymf262.bytes(), "command 0x5A at offset 0x0080 (YM3812)"},
        {"loop.vgm", bad_loop, "offset 0x001C: loop offset 0x0081"},
        {"far-data.vgm", far_data, "offset 0x0034: data offset 0x0090 outside the file"},
        {"far-loop.vgm", far_loop, "offset 0x001C: loop offset 0x0090 outside the commands"},
        {"unknown.vgm", unknown.bytes(), "offset 0x0080: unknown command 0x20"},
        {"old.vgm", old, "the file is VGM 1.10, older than 1.51"},
        {"text.vgm", {'h', 'e', 'l', 'l', 'o'}, "not a VGM file"},
        {"gzip.vgz", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}, "gzip"},
    };
    for (const auto& c : cases) {
        scratch.write(c.name, c.bytes);
        EXPECT_EQ(run({(dir / c.name).string(), (dir / "out.wav").string()}), 1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_EQ(files_in_dir(), std::size(cases));
}

// Damaged files that still hold music play what they hold, with a warning
// that says what is missing and where.
TEST(VgmWarnings, WhatIsThereIsReadAndTheLossNamed) {
    VgmBuilder base;
    note(base);
    const std::vector<std::uint8_t> whole = base.bytes();
    const std::size_t last_wait = 0x80 + base.commands.size() - 3; // the final 0x61
    std::vector<std::uint8_t> in_command(whole.begin(), whole.begin() + static_cast<long>(last_wait) + 2);
    std::vector<std::uint8_t> at_command(whole.begin(), whole.begin() + static_cast<long>(last_wait));
    VgmBuilder blocked;
    note(blocked).cmd({0x67, 0x66, 0x00, 0x10, 0x00, 0x00, 0x00, 1, 2, 3});
    std::vector<std::uint8_t> in_block = blocked.bytes();
    in_block.resize(in_block.size() - 1); // the 0x66 end gone, the block 13 bytes short
    VgmBuilder looping;
    note(looping);
    looping.mark_loop();
    note(looping);
    std::vector<std::uint8_t> loop_lost = looping.bytes();
    loop_lost.resize(0x80 + *looping.loop_at - 1);
    VgmBuilder titled;
    note(titled);
    titled.title = "Odd";
    std::vector<std::uint8_t> odd_gd3 = titled.bytes();
    const std::size_t gd3 = 0x80 + titled.commands.size() + 1;
    put_u32(odd_gd3, gd3 + 8, 9); // the tag's length: "Odd" and half of the next string's end
    VgmBuilder unknown_version;
    note(unknown_version).extra_fields.push_back({0x08, 0x9999});
    auto hex4 = [](std::size_t v) {
        char b[24];
        std::snprintf(b, sizeof b, "0x%04zX", v);
        return std::string(b);
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string warning;
        std::uint64_t end_position;
        bool looped;
    } cases[] = {
        {"cut in a wait", in_command,
         "the file ends in the middle of command 0x61 at offset " + hex4(last_wait) +
             ": the 0.10 s before it play", 4410, false},
        {"cut between commands", at_command,
         "the file ends at offset " + hex4(last_wait) + ", before the " + hex4(whole.size()) +
             " its header gives: the 0.10 s there play", 4410, false},
        {"cut in a data block", in_block,
         "the file ends in the middle of command 0x67 at offset " + hex4(0x80 + blocked.commands.size() - 10),
         8820, false},
        {"cut before the loop", loop_lost, "the loop point " + hex4(0x80 + *looping.loop_at) +
                                               " lies in the part cut off: the song plays once",
         4410, false},
        {"a GD3 tag of odd length", odd_gd3,
         "no title: the GD3 tag at offset " + hex4(gd3) + ": GD3 string without its end", 8820, false},
        {"a version no release has", unknown_version.bytes(),
         "VGM version 99.99 is none that has been released (1.00 to 1.72)", 8820, false},
    };
    for (const auto& c : cases) {
        const auto r = host::opl::read_vgm(c.bytes);
        ASSERT_TRUE(r.song) << c.what << ": " << r.error;
        ASSERT_FALSE(r.song->warnings.empty()) << c.what;
        EXPECT_TRUE(std::any_of(r.song->warnings.begin(), r.song->warnings.end(),
                                [&](const std::string& w) { return w.rfind(c.warning, 0) == 0; }))
            << c.what << ": " << r.song->warnings[0];
        EXPECT_EQ(r.song->end_position, c.end_position) << c.what;
        EXPECT_EQ(r.song->loop_position.has_value(), c.looped) << c.what;
        EXPECT_FALSE(r.song->writes.empty()) << c.what;
    }
    EXPECT_TRUE(host::opl::read_vgm(whole).song->warnings.empty());
}

// The Y8950 is a YM3526 with an ADPCM part: its FM part plays as the YM3526
// would, the ADPCM part's registers are left out, and a song that starts
// the ADPCM part is told so.
TEST(VgmWarnings, Y8950PlaysItsFmPart) {
    VgmBuilder fm_only, with_adpcm, ym3526;
    fm_only.clock_field = with_adpcm.clock_field = 0x58;
    ym3526.clock_field = 0x54;
    with_adpcm.cmd({0x5C, 0x07, 0x01}).cmd({0x5C, 0x09, 0x00}).cmd({0x5C, 0x07, 0xA0});
    with_adpcm.cmd({0x5C, 0x0F, 0x55}).cmd({0x5C, 0x08, 0x4F}); // NOTE-SEL kept, ADPCM bits not
    note(fm_only, 0x5C);
    note(with_adpcm, 0x5C);
    note(ym3526, 0x5B);
    const auto a = host::opl::read_vgm(fm_only.bytes());
    const auto b = host::opl::read_vgm(with_adpcm.bytes());
    const auto c = host::opl::read_vgm(ym3526.bytes());
    ASSERT_TRUE(a.song && b.song && c.song) << a.error << b.error << c.error;
    EXPECT_EQ(a.song->chip, VgmChip::y8950);
    EXPECT_TRUE(a.song->warnings.empty());
    ASSERT_EQ(b.song->warnings.size(), 1u);
    EXPECT_EQ(b.song->warnings[0], "the Y8950's ADPCM part is left out: only its FM part plays");
    ASSERT_EQ(b.song->writes.size(), a.song->writes.size() + 1);
    EXPECT_EQ(b.song->writes[0].reg, 0x08);
    EXPECT_EQ(b.song->writes[0].value, 0x40);
    EXPECT_EQ(render(*a.song), render(*c.song));
    EXPECT_NE(render(*a.song), std::vector<std::int16_t>(render(*a.song).size(), 0));
}

// Inputs are looked at before they are read: regular files only, the header
// first, the size before any buffer grows; each refusal says why, and
// nothing is written.
TEST_F(RenderFiles, InputsThatAreNoSongFileAreRefusedAtOnce) {
    fs::create_directories(dir / "folder.vgm");
    ASSERT_EQ(::mkfifo((dir / "fifo.vgm").c_str(), 0600), 0);
    {
        std::ofstream big(dir / "sparse.vgm", std::ios::binary);
        big.write("Vgm ", 4);
    }
    fs::resize_file(dir / "sparse.vgm", host::opl::MAX_VGM_BYTES + 1);
    scratch.write("text.vgm", std::string(10000, 'a'));
    // Zeros in gzip: a few hundred kilobytes that inflate past the cap.
    {
        gzFile f = gzopen((dir / "bomb.vgz").c_str(), "wb1");
        ASSERT_NE(f, nullptr);
        std::vector<std::uint8_t> zeros(1 << 20, 0);
        std::memcpy(zeros.data(), "Vgm ", 4);
        for (std::size_t done = 0; done <= host::opl::MAX_VGM_BYTES; done += zeros.size()) {
            gzwrite(f, zeros.data(), static_cast<unsigned>(zeros.size()));
            zeros[0] = 0;
        }
        gzclose(f);
    }
    const struct {
        std::string in;
        std::string message;
    } cases[] = {
        {(dir / "nosuch.vgm").string(), "cannot open " + (dir / "nosuch.vgm").string() + ": No such file or directory"},
        {(dir / "folder.vgm").string(), "cannot read " + (dir / "folder.vgm").string() + ": Is a directory"},
        {(dir / "fifo.vgm").string(), "it is a FIFO, not a regular file"},
        {"/dev/zero", "cannot read /dev/zero: it is a character device, not a regular file"},
        {(dir / "sparse.vgm").string(), "sparse.vgm is 256.0 MiB, more than opl-render reads (256.0 MiB)"},
        {(dir / "text.vgm").string(), "text.vgm: not a VGM file"},
        {(dir / "bomb.vgz").string(), "gzip data inflates to more than 256 MiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run({c.in, (dir / "out.wav").string()}), 1) << c.in;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.in << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// Lengths known before rendering are held to the limit (which an option
// lifts) and to what a WAV file can hold, before any file is made.
TEST_F(RenderFiles, RendersTooLongAreRefusedBeforeTheyStart) {
    VgmBuilder hours; // 7 hours of waits in a small file
    note(hours);
    for (int i = 0; i < 7 * 3600 * 44100 / 65535; ++i) hours.wait(65535);
    scratch.write("hours.vgm", hours.bytes());
    const struct {
        std::vector<std::string> options;
        const char* out;
        const char* message;
    } cases[] = {
        {{}, "out.wav", "the render would last 6:59:"},
        {{}, "out.wav", "more than the limit of 1:00:00; --max-seconds lifts it"},
        {{"--max-seconds", "30000"}, "out.wav", " Hz is more than a WAV file holds (4 GiB): write FLAC instead"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {(dir / "hours.vgm").string(), (dir / c.out).string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(run(args), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(files_in_dir(), 1u);
    }
    VgmBuilder minute;
    note(minute);
    for (int i = 0; i < 60 * 44100 / 65535 + 1; ++i) minute.wait(65535);
    scratch.write("minute.vgm", minute.bytes());
    EXPECT_EQ(run({(dir / "minute.vgm").string(), (dir / "out.wav").string(), "--max-seconds", "60"}), 1);
    EXPECT_NE(err.find("the render would last 0:01:01"), std::string::npos) << err;
    EXPECT_EQ(run({(dir / "minute.vgm").string(), (dir / "out.wav").string(), "--max-seconds", "62",
                   "--rate", "8000"}), 0)
        << err;
}

// A collection: every song of the arguments and the playlists into one
// folder, several at a time, each file the same as a render of it alone, each
// listed with its title; a song that fails is named and the rest go on.
TEST_F(RenderFiles, OutDirRendersFilesAndPlaylistsSeveralAtATime) {
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        VgmBuilder v;
        v.title = "Song " + std::to_string(i);
        v.wait(static_cast<std::uint16_t>(100 * i));
        note(v);
        names.push_back("s" + std::to_string(i) + ".vgm");
        fs::create_directories(dir / "pack");
        scratch.write(fs::path("pack") / names.back(), v.bytes());
    }
    scratch.write("pack/bad.vgm", "no");
    const std::string list = "#EXTM3U\r\n\r\ns1.vgm\r\n# a comment\r\ns2.vgm\nbad.vgm\n" +
                             (dir / "pack" / "s3.vgm").string() + "\n";
    scratch.write("pack/pack.m3u", list);
    EXPECT_EQ(run({"--out-dir", (dir / "out").string(), "--jobs", "3", "--rate", "22050",
                   (dir / "pack" / "s0.vgm").string(), (dir / "pack" / "pack.m3u").string(),
                   (dir / "pack" / "s4.vgm").string()}),
              1);
    EXPECT_NE(err.find("bad.vgm: not a VGM file"), std::string::npos) << err;
    EXPECT_NE(err.find("opl-render: 5 done, 1 failed, 0:00:01 of sound in"), std::string::npos) << err;
    const std::string listing = out;
    for (int i = 0; i < 5; ++i) {
        const fs::path wav = dir / "out" / ("s" + std::to_string(i) + ".wav");
        EXPECT_NE(listing.find(wav.string() + "  0:00:00  Song " + std::to_string(i)), std::string::npos) << listing;
        ASSERT_EQ(run({(dir / "pack" / names[static_cast<std::size_t>(i)]).string(),
                       (dir / "alone.wav").string(), "--rate", "22050"}), 0);
        EXPECT_EQ(read_bytes(wav), read_bytes(dir / "alone.wav")) << wav;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "bad.wav"));
    // Two songs that would land in one file are refused before any is made.
    fs::create_directories(dir / "other");
    fs::copy_file(dir / "pack" / "s1.vgm", dir / "other" / "s1.vgm");
    EXPECT_EQ(run({"-o", (dir / "twice").string(), (dir / "pack" / "s1.vgm").string(),
                   (dir / "other" / "s1.vgm").string()}), 1);
    EXPECT_NE(err.find("would both be written to"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "twice"));
    // A playlist is for a collection.
    EXPECT_EQ(run({(dir / "pack" / "pack.m3u").string(), (dir / "x.wav").string()}), 1);
    EXPECT_NE(err.find("a playlist is for --out-dir"), std::string::npos) << err;
}

TEST(RenderArguments, OptionsAndTheirLimits) {
    using host::opl::parse_render_arguments;
    auto ok = parse_render_arguments({"a.vgz", "b.flac", "--loops", "3", "--fade=2.5", "--gain", "-6",
                                      "--rate", "48000"});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value().loops, 3);
    EXPECT_EQ(ok.value().fade_seconds, 2.5);
    EXPECT_EQ(ok.value().gain_db, -6);
    EXPECT_EQ(ok.value().rate_hz, 48000u);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"a.vgm"}, "one VGM file"},
        {{"a.vgm", "b.mp3"}, ".wav or .flac"},
        {{"a.vgm", "b.wav", "--loops", "0"}, "--loops"},
        {{"a.vgm", "b.wav", "--rate", "44100.5"}, "--rate"},
        {{"a.vgm", "b.wav", "--rate", "384001"}, "--rate takes a whole number of Hz"},
        {{"a.vgm", "b.wav", "--fade", "600.5"}, "--fade takes seconds from 0 to 600"},
        {{"a.vgm", "b.wav", "--fade", "-1"}, "--fade"},
        {{"a.vgm", "b.wav", "--gain", "loud"}, "--gain"},
        {{"a.vgm", "b.wav", "--rate"}, "needs a value"},
        {{"a.vgm", "b.wav", "--speed", "2"}, "unknown option"},
        {{"a.vgm", "b.wav", "--max-seconds", "0"}, "--max-seconds"},
        {{"a.vgm", "b.wav", "--jobs", "2"}, "--jobs is for --out-dir"},
        {{"a.vgm", "b.wav", "--format", "flac"}, "--format is for --out-dir"},
        {{"--out-dir", "d"}, "--out-dir needs at least one"},
        {{"--out-dir", "d", "-j", "0", "a.vgm"}, "-j takes a number of songs"},
        {{"--out-dir", "d", "--format", "mp3", "a.vgm"}, "--format takes wav or flac"},
    };
    for (const auto& c : bad) {
        auto r = parse_render_arguments(c.args);
        EXPECT_FALSE(r.ok()) << c.message;
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
}

} // namespace
