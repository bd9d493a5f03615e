// Songs and banks looked at before the program runs, in talvo and
// talvo-render alike: another kind of file refused in one line unless
// --force; faults the program plays through warned of; the real reason
// before the program's "not found"; a FIFO never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/talvo/input_check.h"
#include "tests/player/song_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using host::talvo::check_inputs;
using playertest::BnkFile;
using playertest::Bytes;
using playertest::ImsFile;

// Checks what is said about unsuitable songs and banks, by calling check_inputs() directly and by
// running the built executables on the same files. SetUp() fills a scratch folder with one good
// song and bank and a set of spoiled or foreign files, which the tests then pair up. run() starts
// a program inside that folder. The direct calls take full paths and the programs bare names, so
// the expected messages are stored with the bare name and get the folder put in front where
// needed.
class Inputs : public ::testing::Test {
protected:
    void SetUp() override {
        ImsFile ims;
        ims.music = {0x90, 0x3C, 0x64, 0x10, 0xFC};
        ims.names = {"piano"};
        song = ims.bytes();
        put("song.ims", song);
        put("bank.bnk", BnkFile::sorted({"piano"}).bytes());
        // The song cut short: its header says more music than the file holds.
        put("trunc.ims", Bytes(song.begin(), song.begin() + 73));
        // The same song without its closing 0xFC.
        ImsFile unended = ims;
        unended.music = {0x90, 0x3C, 0x64, 0x10};
        put("unended.ims", unended.bytes());
        ImsFile cut_names = ims;
        // The header claims three names and the file has one. At nine bytes a name, the two that
        // are not there are the 18 bytes between the 88 and 106 of the expected note.
        cut_names.count_field = 3;
        put("cut-names.ims", cut_names.bytes());
        put("short.bnk", Bytes(20, 0));
        scratch.write("notes.txt", "Songs to play:\n\tode\n");
        // The lengths are given because these headers contain zero bytes, at which a plain C
        // string would end. The few bytes are enough for the kind of file to be told.
        scratch.write("tune.mid", std::string("MThd\0\0\0\6", 8));
        scratch.write("song.vgm", std::string("Vgm \0\0\0\0", 8));
        scratch.write("take.wav", std::string("RIFF\0\0\0\0WAVEfmt ", 16));
        scratch.write("take.flac", std::string("fLaC\0\0\0\x22", 8));
        // A name that ends like a song's but is a directory.
        fs::create_directory(dir / "folder.ims");
        ::mkfifo((dir / "fifo.ims").c_str(), 0600);
        ::mkfifo((dir / "fifo.bnk").c_str(), 0600);
    }
    void put(const std::string& name, const Bytes& bytes) {
        scratch.write(name, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }

    testsupport::ChildExit run(std::vector<std::string> argv) {
        // Copied first, because the initialisers below are evaluated in order: argv has been moved
        // from by the time the program's path is built.
        const std::string program = argv[0];
        return testsupport::run_child({.argv = std::move(argv),
                                       .program = fs::path(PT_BUILD_DIR) / program,
                                       .env = {{"TALVO_TEST_SPEEDUP", "1000"}},
                                       .cwd = dir,
                                       .timeout = std::chrono::milliseconds(20000)});
    }

    testsupport::ScratchDir scratch;
    // Refers into scratch, so it has to come after it.
    const fs::path& dir = scratch.path();
    Bytes song;
};

TEST_F(Inputs, AnotherKindOfFileIsRefusedUnlessForced) {
    struct Case {
        std::string song, bank, refusal;
    };
    // In the first case song and bank are swapped. Both are then of the wrong kind, yet one
    // refusal is expected, the one for the song.
    const std::vector<Case> cases = {
        {"bank.bnk", "song.ims", "bank.bnk is a BNK bank, not an IMS song"},
        {"song.ims", "notes.txt", "notes.txt is text, not a BNK bank"},
        {"notes.txt", "bank.bnk", "notes.txt is text, not an IMS song"},
        {"tune.mid", "bank.bnk", "tune.mid is a MIDI file, not an IMS song"},
        {"song.vgm", "bank.bnk", "song.vgm is a VGM file, not an IMS song"},
        {"song.ims", "take.wav", "take.wav is a WAV file, not a BNK bank"},
        {"take.flac", "bank.bnk", "take.flac is a FLAC file, not an IMS song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        const auto report = check_inputs(at(c.song), at(c.bank), false);
        ASSERT_EQ(report.refusals.size(), 1u);
        // The stored text begins with the file's name, so joining it to the folder gives the
        // message with the full path.
        EXPECT_EQ(report.refusals[0], (dir / c.refusal).string());
        EXPECT_TRUE(check_inputs(at(c.song), at(c.bank), true).refusals.empty());
        // The executables say it in one line and run nothing; --force runs it.
        for (const char* program : {"talvo-render", "talvo"}) {
            SCOPED_TRACE(program);
            const auto refused = run({program, c.song, c.bank});
            EXPECT_EQ(refused.code, 1);
            // The whole of standard error is compared, so a second line would fail the test as
            // well.
            EXPECT_EQ(refused.err, std::string(program) + ": " + c.refusal + "\n");
            EXPECT_EQ(refused.out, "");
        }
        // The program may make anything of a foreign file, so its exit status is not checked: no
        // refusal on standard error and some output show that it ran. --seconds 1 keeps the run
        // short.
        const auto forced = run({"talvo-render", "--force", "--seconds", "1", c.song, c.bank});
        EXPECT_EQ(forced.err.find("not an IMS song"), std::string::npos) << forced.err;
        EXPECT_EQ(forced.err.find("not a BNK bank"), std::string::npos) << forced.err;
        EXPECT_NE(forced.out, "");
    }
    // A whole song and bank pass without a word.
    const auto report = check_inputs(at("song.ims"), at("bank.bnk"), false);
    EXPECT_TRUE(report.refusals.empty());
    EXPECT_TRUE(report.notes.empty());
}

TEST_F(Inputs, FaultsTheProgramPlaysThroughAreWarnedOf) {
    struct Case {
        std::string song, bank, note;
    };
    const std::vector<Case> cases = {
        {"trunc.ims", "bank.bnk", "trunc.ims: the song's data runs past the end of the file (73 of 79 bytes)"},
        {"cut-names.ims", "bank.bnk",
         "cut-names.ims: the file ends inside its 3 instrument names (88 of 106 bytes)"},
        {"unended.ims", "bank.bnk", "unended.ims: the song's data has no end-of-song mark"},
        {"song.ims", "short.bnk", "short.bnk: too short for a BNK header (20 bytes, need 28)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const auto report = check_inputs(at(c.song), at(c.bank), false);
        EXPECT_TRUE(report.refusals.empty());
        // One fault gives one note; the good file of the pair adds none.
        ASSERT_EQ(report.notes.size(), 1u);
        EXPECT_EQ(report.notes[0], (dir / c.note).string());
        const auto played = run({"talvo-render", c.song, c.bank});
        // Only the beginning is compared: the note has to come first, and the run may add lines
        // after it.
        EXPECT_EQ(played.err.rfind("talvo-render: " + c.note + "\n", 0), 0u) << played.err;
        // The program got as far as the bank, so the note did not stop it.
        EXPECT_NE(played.out.find("Bank Info"), std::string::npos);
    }
}

TEST_F(Inputs, FilesThatCannotBeOpenedGetTheirReasonAndNoWait) {
    struct Case {
        std::string song, bank, reason, program_says;
    };
    // The name of 300 letters is longer than the 255 bytes a Linux file system commonly allows, so
    // it fails with a reason other than absence.
    const std::vector<Case> cases = {
        {"folder.ims", "bank.bnk", "folder.ims: Is a directory", "IMS file not found!"},
        {"fifo.ims", "bank.bnk", "fifo.ims: a FIFO, not a file", "IMS file not found!"},
        {"song.ims", "fifo.bnk", "fifo.bnk: a FIFO, not a file", "BNK file not found!"},
        {std::string(300, 'n') + ".ims", "bank.bnk", std::string(300, 'n') + ".ims: File name too long",
         "IMS file not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        for (const char* program : {"talvo-render", "talvo"}) {
            SCOPED_TRACE(program);
            std::vector<std::string> argv = {program, c.song, c.bank};
            // Given a song and a bank, talvo would otherwise wait for a key when the song is over.
            // The option goes right after the program's name.
            if (argv[0] == "talvo") argv.insert(argv.begin() + 1, "--exit-at-end");
            const auto r = run(argv);
            // Opening a FIFO for reading blocks until something opens it for writing, and nothing
            // here does. A program that waited would run into the 20 seconds set in run().
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.err, std::string(program) + ": " + c.reason + "\n");
            // The reason is added to the program's own message and does not replace it.
            EXPECT_NE(r.out.find(c.program_says), std::string::npos) << r.out;
        }
    }
}

TEST_F(Inputs, APlaylistNamesTheSongThatFailedAndNoCardPortIsTold) {
    // The good song comes first, and the message has to name the one that failed.
    const auto list = run({"talvo", "--bank", "bank.bnk", "--tail", "0", "song.ims", "folder.ims"});
    EXPECT_NE(list.err.find("talvo: folder.ims was not played\n"), std::string::npos) << list.err;
    // Three ports outside the list of those the program looks at; 240 below is in the list and
    // must bring no message.
    for (const char* port : {"210", "230", "380"}) {
        const auto r = run({"talvo-render", "--port", port, "song.ims", "bank.bnk"});
        EXPECT_EQ(r.err, std::string("talvo-render: no card answers the program at ") + port +
                             "h: it looks only at 220, 240, 260, 280, 228, 248, 268, 288, 388\n");
    }
    EXPECT_EQ(run({"talvo-render", "--port", "240", "song.ims", "bank.bnk"}).err, "");
}

// A song and bank given by their bare names, taken from the install's
// samples: the bank's missing instruments are named as for files here.
TEST_F(Inputs, MissingInstrumentsAreNamedForInstalledSamplesToo) {
    const fs::path bin = dir / "install" / "bin";
    // The way from the executable's folder to the data may contain .. steps. They are taken out so
    // that the path can be created and made relative to the scratch folder.
    const fs::path samples = (bin / PT_BIN_TO_DATA / "samples").lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(samples);
    fs::create_directories(dir / "elsewhere");
    ImsFile ims;
    ims.music = {0x90, 0x3C, 0x64, 0x10, 0xFC};
    ims.names = {"piano", "harp"};
    const Bytes two = ims.bytes();
    // scratch.write() takes names relative to its own folder.
    scratch.write(samples.lexically_relative(dir) / "two.ims", std::span<const std::uint8_t>(two));
    // The bank from SetUp() has piano alone, so harp is the one that is lacking and the program
    // counts 1/2.
    fs::copy_file(dir / "bank.bnk", samples / "piano.bnk");
    for (const char* program : {"talvo-render", "talvo"}) {
        SCOPED_TRACE(program);
        // A copy inside the made-up install, so that the samples are looked for from there and not
        // from the build folder.
        fs::copy_file(fs::path(PT_BUILD_DIR) / program, bin / program);
        std::vector<std::string> argv = {program, "two.ims", "piano.bnk"};
        if (argv[0] == "talvo") argv.insert(argv.begin() + 1, "--exit-at-end");
        // Not through run(), which starts the build's program in the scratch folder. The working
        // folder here is empty, so the bare names can be found among the samples alone.
        const auto r = testsupport::run_child({.argv = argv,
                                               .program = bin / program,
                                               .env = {{"TALVO_TEST_SPEEDUP", "1000"}},
                                               .cwd = dir / "elsewhere"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Bank Info : 1/2"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("not in the bank: harp\n"), std::string::npos) << r.err;
    }
}

} // namespace
