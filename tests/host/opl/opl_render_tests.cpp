// opl-render: reference streams played sample for sample as the cycle-exact
// renders have them, VGM files read field by field (gzip, loops, GD3, two
// chips), refusals that name what is wrong, and nothing left behind on failure.
#include <gtest/gtest.h>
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

#include "host/opl/opl_render.h"
#include "host/opl/vgm_reader.h"
#include "tests/support/main_call.h"

namespace {

namespace fs = std::filesystem;
using host::opl::VgmChip;

const fs::path DATA = fs::path(PT_TEST_DATA_DIR) / "opl-reference";

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// The samples of a 16-bit stereo WAV with the 44-byte header.
std::vector<std::int16_t> wav_samples(const std::vector<std::uint8_t>& wav) {
    std::vector<std::int16_t> s;
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
    return s;
}

std::vector<std::int16_t> render(const host::opl::VgmSong& song, int loops = 2, double fade = 0,
                                 double gain = 0) {
    std::vector<std::int16_t> out;
    host::opl::render_song(song, loops, fade, gain, [&](const std::int16_t* s, std::size_t n) {
        out.insert(out.end(), s, s + 2 * n);
    });
    return out;
}

// --- the reference streams ---------------------------------------------------

// The reference's right channel comes one sample after its left, so ours[n]
// is held against reference[n + 1] there.
TEST(OplReference, StreamsPlaySampleForSampleAsTheReference) {
    // retrig_gap0ms: a key-off and key-on in one sample, then an attack of
    // rate 49; env_decay: decays after attacks of rate 15.
    for (const char* name : {"sine_440", "wave5_opl3", "wave7_opl3", "fb3", "env_sustain",
                             "notesel1", "retrig_gap0ms", "env_decay"}) {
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

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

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
        put32(b, 0x08, 0x151);
        put32(b, 0x34, 0x80 - 0x34);
        put32(b, clock_field, clock);
        for (auto [at, v] : extra_fields) put32(b, at, v);
        if (loop_at) put32(b, 0x1C, static_cast<std::uint32_t>(0x80 + *loop_at - 0x1C));
        b.insert(b.end(), commands.begin(), commands.end());
        b.push_back(0x66);
        if (!title.empty()) {
            put32(b, 0x14, static_cast<std::uint32_t>(b.size() - 0x14));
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
            put32(b, at + 4, 0x100);
            put32(b, at + 8, static_cast<std::uint32_t>(strings.size()));
            b.insert(b.end(), strings.begin(), strings.end());
        }
        put32(b, 0x04, static_cast<std::uint32_t>(b.size() - 4));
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
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("opl_render_tests_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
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

    fs::path dir;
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
    const std::vector<std::int16_t> s = wav_samples(file_bytes(dir / "song.wav"));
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
    std::vector<std::uint8_t> packed = file_bytes(dir / "song.vgz");
    const auto plain = host::opl::read_vgm(v.bytes());
    const auto inflated = host::opl::read_vgm(packed);
    ASSERT_TRUE(plain.song) << plain.error;
    ASSERT_TRUE(inflated.song) << inflated.error;
    EXPECT_EQ(inflated.song->title, "Loop Song");
    EXPECT_EQ(inflated.song->writes.size(), plain.song->writes.size());
    EXPECT_EQ(inflated.song->loop_position, plain.song->loop_position);
    EXPECT_EQ(inflated.song->end_position, plain.song->end_position);

    packed.resize(packed.size() / 2);
    const auto cut = host::opl::read_vgm(packed);
    EXPECT_FALSE(cut.song);
    EXPECT_EQ(cut.error.rfind("gzip data cut off at compressed offset", 0), 0u) << cut.error;
}

TEST_F(RenderFiles, LoopsAndGainShapeTheRender) {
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
    // -6.02 dB halves every sample (rounded to nearest).
    const std::vector<std::int16_t> half = render(*song.song, 1, 0, -20 * std::log10(2.0));
    for (std::size_t i = 0; i < once.size(); ++i) ASSERT_NEAR(half[i], once[i] / 2.0, 0.51) << i;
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
    write(dir / "song.vgm", v.bytes());
    ASSERT_EQ(run({(dir / "song.vgm").string(), (dir / "song.flac").string(), "--rate=44100"}), 0)
        << err;
    const std::vector<std::uint8_t> f = file_bytes(dir / "song.flac");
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
    put32(bad_loop, 0x1C, 0x80 + 1 - 0x1C); // into the middle of the wait
    VgmBuilder whole;
    std::vector<std::uint8_t> cut = note(whole).bytes();
    cut.resize(0x80 + 4); // inside the second write
    std::vector<std::uint8_t> far_data = VgmBuilder().bytes(); // 0x81 bytes
    put32(far_data, 0x34, 0x90 - 0x34);
    std::vector<std::uint8_t> far_loop = VgmBuilder().bytes();
    put32(far_loop, 0x1C, 0x90 - 0x1C);
    VgmBuilder unknown;
    unknown.cmd({0x20, 0x00});
    VgmBuilder titled;
    titled.title = "Odd";
    std::vector<std::uint8_t> odd_gd3 = titled.bytes();
    put32(odd_gd3, 0x81 + 8, 9); // the tag's length: "Odd" and half of the next string's end
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"other.vgm", other.bytes(), "uses the SN76489, which opl-render does not play"},
        {"command.vgm", command.bytes(), "command 0x50 at offset 0x0080 (SN76489)"},
        {"ymf262.vgm", ymf262.bytes(), "command 0x5A at offset 0x0080 (YM3812)"},
        {"loop.vgm", bad_loop, "offset 0x001C: loop offset 0x0081"},
        {"cut.vgm", cut, "damaged VGM at offset 0x0083"},
        {"far-data.vgm", far_data, "offset 0x0034: data offset 0x0090 outside the file"},
        {"far-loop.vgm", far_loop, "offset 0x001C: loop offset 0x0090 outside the commands"},
        {"unknown.vgm", unknown.bytes(), "offset 0x0080: unknown command 0x20"},
        {"odd-gd3.vgm", odd_gd3, "offset 0x0081: GD3 string without its end"},
        {"text.vgm", {'h', 'e', 'l', 'l', 'o'}, "not a VGM file"},
        {"gzip.vgz", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}, "gzip"},
    };
    for (const auto& c : cases) {
        write(dir / c.name, c.bytes);
        EXPECT_EQ(run({(dir / c.name).string(), (dir / "out.wav").string()}), 1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_EQ(files_in_dir(), std::size(cases));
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
        {{"a.vgm", "b.wav", "--fade", "-1"}, "--fade"},
        {{"a.vgm", "b.wav", "--gain", "loud"}, "--gain"},
        {{"a.vgm", "b.wav", "--rate"}, "needs a value"},
        {{"a.vgm", "b.wav", "--speed", "2"}, "unknown option"},
    };
    for (const auto& c : bad) {
        auto r = parse_render_arguments(c.args);
        EXPECT_FALSE(r.ok()) << c.message;
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
}

} // namespace
