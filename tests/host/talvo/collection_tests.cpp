// talvo-render over a collection (--out-dir): each file the same as that
// song rendered alone, failures named and without files; loudness (--gain,
// --normalize) and the runs that fail before the song plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/talvo/collection.h"
#include "host/talvo/render.h"
#include "tests/host/common/flac_read.h"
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

using testsupport::wav_samples;

// Renders small generated songs through render_main and compares the files and messages that come
// out. songs() writes four songs and their bank into a scratch folder; render() runs a command
// line in this process and returns its exit code and both output streams. The tests mostly take
// one result as the measure of another: a collection against single renders, FLAC against WAV, a
// louder render against a plain one. The progress bar needs a terminal and so runs in a child
// process, while the command line errors are checked on the parser alone.
class Collection : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    // Refers into scratch, which therefore has to be declared before it: members are initialised
    // in the order of their declaration.
    const fs::path& dir = scratch.path();

    std::string put(const std::string& name, const Bytes& bytes) {
        return scratch.write(name, bytes).string();
    }

    using Result = testsupport::MainExit;
    Result render(std::vector<std::string> args) {
        return testsupport::call_main("talvo-render", std::move(args), render_main);
    }

    // Four songs of different notes, tempos and lengths, and their bank.
    std::vector<std::string> songs() {
        std::vector<std::string> paths;
        for (int i = 0; i < 4; ++i) {
            ImsFile ims;
            ims.names = {"piano", "harp"};
            // Tempo byte, note and length all move with i. Song 0 has tempo byte 1, note 0x30 and
            // 16 ticks; song 3 has 4, 0x3F and 0x10 + 24 = 40 ticks. So a mix-up between songs
            // shows as a difference in the files.
            ims.music = {0xF0, 0x7F, 0x00, static_cast<std::uint8_t>(1 + i), 0x00, 0xF7, 0x00,
                         0x90, static_cast<std::uint8_t>(0x30 + 5 * i), 0x64,
                         static_cast<std::uint8_t>(0x10 + 8 * i), 0xFC};
            // Song 2 alone gets a title, and not in UTF-8, so that the FLAC test can see both the
            // conversion and the fall-back to the file name.
            if (i == 2) ims.title = "\xB3\xEB\xB7\xA1 2"; // EUC-KR

            paths.push_back(put("song" + std::to_string(i) + ".ims", ims.bytes()));
        }
        put("bank.bnk", BnkFile::sorted({"piano", "harp"}).bytes());
        return paths;
    }
    // Gives just the path. The file itself is written by songs(), which has to run before the
    // first render that uses it.
    std::string bank() const { return (dir / "bank.bnk").string(); }
};

TEST_F(Collection, FilesAreTheSameAsOneByOneRendersAndFailuresLeaveNone) {
    // Three workers for six songs, so that songs are rendered side by side and workers are needed
    // again.
    std::vector<std::string> args = {"--bank", bank(), "--out-dir", (dir / "out").string(),
                                     "--jobs", "3", "--tail", "0.5"};
    const auto paths = songs();
    const std::string damaged = put("damaged.ims", Bytes(30, 0));
    args.insert(args.end(), paths.begin(), paths.end());
    args.push_back(damaged);
    args.push_back((dir / "missing.ims").string());
    const Result r = render(args);
    // Two of the six songs fail, which makes the whole run exit with 1 although the other four are
    // written.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("talvo-render: " + damaged + ": Error : IMS file is damaged!\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("talvo-render: " + (dir / "missing.ims").string() +
                         ": Error : IMS file not found!\n"),
              std::string::npos);
    // The text stops before the last digit of the time, which the test leaves open.
    EXPECT_NE(r.err.find("talvo-render: 4 done, 2 failed, 0:00:0"), std::string::npos) << r.err;

    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        written.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared. The exact list also shows that neither damaged.ims nor missing.ims left a file.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"song0.wav", "song1.wav", "song2.wav", "song3.wav"}));
    for (int i = 0; i < 4; ++i) {
        const std::string one = (dir / ("one" + std::to_string(i) + ".wav")).string();
        // The same tail as in the collection run, since another length would make the files
        // differ. The comparison is of whole files, header included.
        ASSERT_EQ(render({"--tail", "0.5", "--wav", one, paths[i], bank()}).code, 0);
        EXPECT_EQ(testsupport::read_bytes(dir / "out" / ("song" + std::to_string(i) + ".wav")), testsupport::read_bytes(one))
            << i;
    }
    // Different songs, different files: the comparison above is no accident of silence.
    EXPECT_NE(testsupport::read_bytes(dir / "out" / "song0.wav"), testsupport::read_bytes(dir / "out" / "song1.wav"));
}

// On a terminal the bar counts each song once: a worker that has reported
// its song is no longer at work, though it may not have exited yet.
TEST_F(Collection, ProgressBarCountsEachSongOnce) {
    std::vector<std::string> args = {"--bank", bank(), "--out-dir", (dir / "out").string(),
                                     "--jobs", "2", "--tail", "0"};
    const auto paths = songs();
    args.insert(args.end(), paths.begin(), paths.end());
    args.push_back(put("damaged.ims", Bytes(30, 0)));
    // The bar is drawn for a terminal, so the run goes into a child process that has one as its
    // standard streams.
    const testsupport::ChildExit run = testsupport::run_child({
        .body = [&] {
            auto parsed = parse_render_arguments(args);
            // A status the checks below would not take for a normal end: they expect 1, for the
            // damaged song.
            if (!parsed.ok()) return 3;
            // No pause between frames, or songs this short could be over with hardly a frame to
            // check. It is set on the parsed options, which is why render_collection is called
            // directly.
            parsed.value().progress_interval = std::chrono::milliseconds(0);
            // A stream on a duplicate of the descriptor: fclose() then closes the copy and leaves
            // the child's own standard error open.
            std::FILE* err = ::fdopen(::dup(STDERR_FILENO), "w");
            const int code = render_collection(parsed.value(), err);
            std::fclose(err);
            return code;
        },
        .on_terminal = true,
    });
    ASSERT_EQ(run.signal, 0);
    EXPECT_EQ(run.code, 1);
    const std::regex frame(R"((\d+) of 5 songs, (\d+) at work)");
    int frames = 0;
    for (std::sregex_iterator m(run.out.begin(), run.out.end(), frame), end; m != end; ++m) {
        ++frames;
        // Done and at work together may not pass the five songs. A frame with 4 done and 2 at work
        // would make 6, one song counted in both numbers.
        EXPECT_LE(std::stoi((*m)[1]) + std::stoi((*m)[2]), 5) << m->str();
        // No more at work than --jobs allows.
        EXPECT_LE(std::stoi((*m)[2]), 2) << m->str();
    }
    // Without a single matching frame the loop above would pass having checked nothing.
    EXPECT_GT(frames, 0) << run.out;
    EXPECT_NE(run.out.find("4 done, 1 failed"), std::string::npos) << run.out;
}

// FLAC holds the same samples as WAV, its title the song's own (in UTF-8)
// or else its file name.
TEST_F(Collection, FlacHoldsTheSoundOfTheWavWithItsTitle) {
    const auto paths = songs();
    // 44100 is asked for here and in the single renders below, since samples can be compared one
    // to one at the same rate only.
    ASSERT_EQ(render({"--bank", bank(), "-o", (dir / "flac").string(), "--format=flac", "--rate",
                      "44100", "--tail", "0", paths[1], paths[2]})
                  .code,
              0);
    // One song without a title and one with. one.wav is written anew in each round.
    for (int i : {1, 2}) {
        const std::string one = (dir / "one.wav").string();
        ASSERT_EQ(render({"--rate", "44100", "--tail", "0", "--wav", one, paths[i], bank()}).code, 0);
        const auto flac = hosttest::read_flac(dir / "flac" / ("song" + std::to_string(i) + ".flac"));
        EXPECT_TRUE(flac.ok);
        EXPECT_EQ(flac.rate_hz, 44100u);
        EXPECT_EQ(flac.samples, wav_samples(testsupport::read_bytes(one)));
        EXPECT_EQ(flac.comments, std::vector<std::string>{i == 2 ? "TITLE=노래 2" : "TITLE=song1.ims"});
    }
}

// --gain scales the samples (clipping counted), --normalize puts the peak
// at -1 dBFS; a run that fails before the song leaves no file at all.
TEST_F(Collection, GainNormalizeAndFailedRuns) {
    const auto paths = songs();
    const fs::path plain = dir / "plain.wav", louder = dir / "louder.wav", loud = dir / "loud.wav",
                   normal = dir / "normal.wav";
    ASSERT_EQ(render({"--wav", plain, paths[0], bank()}).code, 0);
    // 6.0206 dB is a factor of 10^(6.0206/20) = 2, so each sample should come out doubled.
    Result r = render({"--gain", "6.0206", "--wav", louder, paths[0], bank()});
    ASSERT_EQ(r.code, 0);
    // Silence here also means nothing was clipped, which the doubling check below depends on.
    EXPECT_EQ(r.err, "");
    const auto base = wav_samples(testsupport::read_bytes(plain));
    const auto doubled = wav_samples(testsupport::read_bytes(louder));
    ASSERT_EQ(base.size(), doubled.size());
    int peak = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        peak = std::max(peak, std::abs(int{base[i]}));
        // One step of difference is allowed for rounding.
        EXPECT_LE(std::abs(doubled[i] - 2 * base[i]), 1) << i;
    }
    // Rules out a comparison of near silence, and makes sure that the gain of 40 dB below has
    // something to clip: 1000 x 100 is well past 32767.
    ASSERT_GT(peak, 1000);

    // Enough gain to clip: the count is told.
    r = render({"--gain", "40", "--wav", loud, paths[0], bank()});
    EXPECT_EQ(r.code, 0);
    std::size_t clipped = 0;
    // 40 dB is a factor of 100, so a sample of 328 becomes 32800 and is clipped, while 327 becomes
    // 32700 and still fits. The expected count comes from the plain render, independently of the
    // one in the message.
    for (std::int16_t s : base) clipped += std::abs(s * 100.0) > 32767.0;
    ASSERT_GT(clipped, 0u);
    EXPECT_NE(r.err.find("song0.ims: " + std::to_string(clipped) +
                         " samples clipped at a gain of +40.00 dB"),
              std::string::npos)
        << r.err;

    r = render({"--normalize", "--wav", normal, paths[0], bank()});
    EXPECT_EQ(r.code, 0);
    int normal_peak = 0;
    for (std::int16_t s : wav_samples(testsupport::read_bytes(normal))) normal_peak = std::max(normal_peak, std::abs(int{s}));
    EXPECT_NEAR(normal_peak, 29204, 1); // 32767 x 10^(-1/20)

    // The program refuses the song: no WAV, FLAC or VGM, not even a header.
    for (const char* option : {"--wav", "--flac", "--vgm"}) {
        SCOPED_TRACE(option);
        const fs::path target = dir / "failed.out";
        r = render({option, target, (dir / "none.ims").string(), bank()});
        // A single render of a song that is not there exits with 28, unlike the collection runs,
        // which end with 1.
        EXPECT_EQ(r.code, 28);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST(CollectionArguments, BadCommandLinesSayWhatIsWrong) {
    // The parser alone is called, so none of these files has to exist. x/a.ims and y/a.ims collide
    // because the folder of a song does not go into the name of its output.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--out-dir", "d", "a.ims"}, "--out-dir needs --bank BANK"},
        {{"--bank", "b.bnk", "a.ims"}, "--bank is for --out-dir"},
        {{"-b", "b.bnk", "-o", "d"}, "--out-dir needs at least one SONG"},
        {{"-b", "b.bnk", "-o", "d", "--wav", "x.wav", "a.ims"},
         "--out-dir names its own files: no --wav, --flac or --vgm with it"},
        {{"-b", "b.bnk", "-o", "d", "x/a.ims", "y/a.ims"},
         "'x/a.ims' and 'y/a.ims' would both be written to 'd/a.wav'"},
        {{"--jobs", "2", "a.ims", "b.bnk"}, "--jobs is for --out-dir"},
        {{"-b", "b.bnk", "-o", "d", "-j", "0", "a.ims"},
         "-j takes a number of songs at a time, 1 to 9999, not '0'"},
        {{"--format", "flac", "a.ims", "b.bnk"}, "--format is for --out-dir"},
        {{"-b", "b.bnk", "-o", "d", "--format", "mp3", "a.ims"}, "--format takes wav or flac, not 'mp3'"},
        {{"--gain", "3", "a.ims", "b.bnk"}, "--gain is for the sound: --wav, --flac or --out-dir"},
        {{"--gain", "61", "--wav", "x.wav"}, "--gain takes decibels from -60 to 60, not '61'"},
        {{"--gain", "1", "--normalize", "--wav", "x.wav"}, "--gain and --normalize both set the gain"},
        {{"--wav", "x.wav", "--flac", "./x.wav"}, "--wav and --flac name the same file"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_render_arguments(c.args);
        // Stops here if the line was accepted, since there would be no error to read.
        ASSERT_FALSE(parsed.ok()) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
    const auto ok = parse_render_arguments(
        {"-b", "b.bnk", "-o", "d", "-j", "4", "--format", "flac", "--normalize", "a.ims", "c.ims"});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value().jobs, 4u);
    EXPECT_EQ(ok.value().format, SoundFormat::flac);
    // The song's folder is dropped and its extension replaced by the format's: x/c.ims becomes
    // d/c.flac.
    EXPECT_EQ(collection_output(ok.value(), "x/c.ims"), fs::path("d/c.flac"));
}

// A playlist among the songs gives its songs in its place, from its folder.
TEST_F(Collection, PlaylistsGiveTheirSongs) {
    // Called for the files it writes; the paths come from the playlist this time.
    songs();
    // The names carry no folder and are found beside the list. The title First belongs to
    // song0.ims, the entry after it, and song2.ims has none from the list.
    scratch.write("list.m3u8",
                  std::string_view("#EXTM3U\nsong2.ims\n# skipped\n#EXTINF:3,First\nsong0.ims\n"));
    const Result r = render({"--bank", bank(), "-o", (dir / "out").string(), "--tail", "0",
                             (dir / "list.m3u8").string(), (dir / "song3.ims").string()});
    // The list's title before the song's own.
    const Result flac = render({"--bank", bank(), "-o", (dir / "flac").string(), "--format=flac",
                                "--tail", "0", (dir / "list.m3u8").string()});
    EXPECT_EQ(flac.code, 0) << flac.err;
    EXPECT_EQ(hosttest::read_flac(dir / "flac" / "song0.flac").comments,
              std::vector<std::string>{"TITLE=First"});
    // No title in the list for this one, so the song's own is used.
    EXPECT_EQ(hosttest::read_flac(dir / "flac" / "song2.flac").comments,
              std::vector<std::string>{"TITLE=노래 2"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    // song3 was given after the list and song1 nowhere, so song1 has no file although it lies in
    // the same folder.
    EXPECT_EQ(written, (std::vector<std::string>{"song0.wav", "song2.wav", "song3.wav"}));
    // A playlist that cannot be read counts as a failure and is named like a song that failed.
    const Result nested = render({"--bank", bank(), "-o", (dir / "out").string(),
                                  (dir / "none.m3u").string()});
    EXPECT_EQ(nested.code, 1);
    EXPECT_NE(nested.err.find("talvo-render: " + (dir / "none.m3u").string() + ": "),
              std::string::npos);
}

} // namespace
} // namespace host::talvo
