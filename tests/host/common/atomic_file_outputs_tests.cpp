// Every executable that writes a file, over every kind of thing an output can
// name: a new name, a file (its mode kept), a link (its target replaced), a
// FIFO and a device (written straight through), standard output, one of the
// run's own inputs (refused), a full disk and a missing folder (the reason
// said).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vgm_bytes.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One executable writing one file: its command line for an output name, and
// the input a case can name as the output.
struct Writer {
    const char* name;
    std::function<std::vector<std::string>(const std::string& out)> argv;
    std::string input; // in the scratch folder
    std::string extension;
    bool takes_standard_output = true; // "-" and /dev/stdout; a name that must say its format does not
};

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "prog");
        fs::copy_file(fs::path(PT_SAMPLES_DIR) / "ode.ims", dir / "ode.ims");
        fs::copy_file(fs::path(PT_SAMPLES_DIR) / "ode.mid", dir / "ode.mid");
        fs::copy_file(fs::path(PT_SAMPLES_DIR) / "demo.bnk", dir / "demo.bnk");
        std::string fonts(4096, '\x55');
        scratch.write("prog/ENG.FNT", fonts);
        scratch.write("prog/HAN.FNT", std::string(11520, '\x33'));
        // A text under a screenshot's name, for the case that writes over it.
        scratch.write("text.png", "one\r\ntwo\r\n");
        scratch.write("piano.txt", run({"bnktool", "list", (dir / "demo.bnk").string()}).out);
        // A VGM file under a WAV name, so that opl-render can be asked to write over it.
        scratch.write("vgm-as.wav", testsupport::opl2_vgm_of_waits(1, 44100));
        scratch.write("a.hex", "0041:0000000018242442427E424242420000\n"
                               "AC00:00000000000000000000000000000000000000000000000000000000000000FF\n");
    }

    testsupport::ChildExit run(std::vector<std::string> argv) {
        const std::string program = argv[0];
        return testsupport::run_child({
            .argv = std::move(argv),
            .program = fs::path(PT_BUILD_DIR) / program,
            .env = {{"TMPDIR", (dir / "tmp").string()}},
            .cwd = dir,
        });
    }

    std::vector<Writer> writers() const {
        const std::string song = (dir / "ode.ims").string(), bank = (dir / "demo.bnk").string();
        const std::string prog = (dir / "prog").string();
        return {
            {"talvo-render --wav", [=](const std::string& o) {
                 return std::vector<std::string>{"talvo-render", "--seconds", "0.5", "--wav", o, song, bank};
             }, "ode.ims", ".wav"},
            {"talvo-render --flac", [=](const std::string& o) {
                 return std::vector<std::string>{"talvo-render", "--seconds", "0.5", "--flac", o, song, bank};
             }, "demo.bnk", ".flac"},
            {"talvo-render --vgm", [=](const std::string& o) {
                 return std::vector<std::string>{"talvo-render", "--seconds", "0.5", "--vgm", o, song, bank};
             }, "demo.bnk", ".vgm"},
            {"plom-render @FILE.png", [=, this](const std::string& o) {
                 return std::vector<std::string>{"plom-render", "--program-dir", prog, "--keys",
                                                 "@" + o + " Esc", (dir / "text.png").string()};
             }, "text.png", ".png", false},
            {"midi2ims", [=, this](const std::string& o) {
                 return std::vector<std::string>{"midi2ims", "-q", (dir / "ode.mid").string(), o};
             }, "ode.mid", ".ims"},
            {"bnktool create", [=, this](const std::string& o) {
                 return std::vector<std::string>{"bnktool", "create", o, (dir / "piano.txt").string()};
             }, "piano.txt", ".bnk"},
            {"fnt-build --sheet", [=, this](const std::string& o) {
                 return std::vector<std::string>{"fnt-build", "-o", (dir / "fonts").string(), "--quick",
                                                 "--sheet", o, (dir / "a.hex").string()};
             }, "", ".png", false},
            {"opl-render", [=, this](const std::string& o) {
                 return std::vector<std::string>{"opl-render", (dir / "vgm-as.wav").string(), o};
             }, "vgm-as.wav", ".wav", false},
        };
    }

    // Nothing hidden left beside the outputs.
    void expect_no_temporaries() {
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(Outputs, NewNamesFilesAndLinksAreReplacedWholeKeepingTheMode) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const fs::path fresh = dir / ("fresh" + w.extension);
        const auto made = run(w.argv(fresh.string()));
        ASSERT_EQ(made.code, 0) << made.err;
        const std::string bytes = slurp(fresh);
        ASSERT_GT(bytes.size(), 8u);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0666 & ~mask));

        // A private file stays private.
        const fs::path kept = dir / ("kept" + w.extension);
        scratch.write(kept.filename(), "old");
        fs::permissions(kept, static_cast<fs::perms>(0600));
        ASSERT_EQ(run(w.argv(kept.string())).code, 0);
        EXPECT_EQ(slurp(kept).size(), bytes.size());
        EXPECT_EQ(fs::status(kept).permissions(), static_cast<fs::perms>(0600));

        // A link: the file it names is replaced, the link stays.
        fs::create_directories(dir / "real");
        const fs::path target = dir / "real" / ("t" + w.extension);
        scratch.write(target.lexically_relative(dir), "old");
        const fs::path link = dir / ("link" + w.extension);
        fs::create_symlink(fs::path("real") / target.filename(), link);
        ASSERT_EQ(run(w.argv(link.string())).code, 0);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(slurp(target).size(), bytes.size());
        // A link to nothing yet: the file is made where it points.
        const fs::path dangling = dir / ("dangling" + w.extension);
        fs::create_symlink(fs::path("real") / ("new" + w.extension), dangling);
        ASSERT_EQ(run(w.argv(dangling.string())).code, 0);
        EXPECT_TRUE(fs::is_symlink(dangling));
        EXPECT_EQ(slurp(dir / "real" / ("new" + w.extension)).size(), bytes.size());
        expect_no_temporaries();
        for (const fs::path& p : {fresh, kept, link, dangling}) fs::remove(p);
        fs::remove_all(dir / "real");
    }
}

TEST_F(Outputs, FifosDevicesAndStandardOutputAreWrittenStraightThrough) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const fs::path plain = dir / ("plain" + w.extension);
        ASSERT_EQ(run(w.argv(plain.string())).code, 0);
        const std::string bytes = slurp(plain);

        // A FIFO: its reader gets the file, and it stays a FIFO.
        const fs::path fifo = dir / ("fifo" + w.extension);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string read_back;
        std::thread reader([&] { read_back = slurp(fifo); });
        const auto through_fifo = run(w.argv(fifo.string()));
        reader.join();
        EXPECT_EQ(through_fifo.code, 0) << through_fifo.err;
        EXPECT_EQ(read_back.size(), bytes.size());
        EXPECT_EQ(read_back.substr(0, 4), bytes.substr(0, 4));
        EXPECT_TRUE(fs::is_fifo(fifo));

        // A device, reached through a link: written to, never replaced.
        const fs::path null = dir / ("null" + w.extension);
        fs::create_symlink("/dev/null", null);
        EXPECT_EQ(run(w.argv(null.string())).code, 0);
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_TRUE(fs::is_symlink(null));
        expect_no_temporaries();
        for (const fs::path& p : {plain, fifo, null}) fs::remove(p);
    }
    // "-": the file on standard output, the tools' own words elsewhere.
    for (const Writer& w : writers()) {
        if (!w.takes_standard_output) continue;
        SCOPED_TRACE(w.name);
        const fs::path plain = dir / ("plain" + w.extension);
        ASSERT_EQ(run(w.argv(plain.string())).code, 0);
        // "-", or a name for the same pipe. (/dev/stdout itself was once
        // replaced by a file: links of the test's own stand for it.)
        const fs::path via_dev = dir / "stdout-link", via_proc = dir / "fd-link";
        fs::create_symlink("/dev/stdout", via_dev);
        fs::create_symlink("/proc/self/fd/1", via_proc);
        for (const std::string& name : {std::string("-"), via_dev.string(), via_proc.string()}) {
            SCOPED_TRACE(name);
            const auto to_out = run(w.argv(name));
            EXPECT_EQ(to_out.code, 0) << to_out.err;
            EXPECT_EQ(to_out.out.size(), slurp(plain).size());
            EXPECT_EQ(to_out.out.substr(0, 4), slurp(plain).substr(0, 4));
        }
        EXPECT_TRUE(fs::is_symlink(via_dev) && fs::is_symlink(via_proc));
        fs::remove(via_dev);
        fs::remove(via_proc);
        fs::remove(plain);
    }
}

TEST_F(Outputs, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    for (const Writer& w : writers()) {
        if (w.input.empty()) continue;
        SCOPED_TRACE(w.name);
        const fs::path input = dir / w.input;
        const std::string before = slurp(input);
        // However it is named: as given, or through a link.
        fs::create_symlink(w.input, dir / ("alias" + w.extension));
        for (const fs::path& out : {input, dir / ("alias" + w.extension)}) {
            const auto r = run(w.argv(out.string()));
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find(out.string() + "' is also an input, not written over"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(slurp(input), before);
        }
        fs::remove(dir / ("alias" + w.extension));
        expect_no_temporaries();
    }
    // talvo-render's collection: a song's file that is another song.
    scratch.write("x.wav", "a song named .wav");
    const auto clash = run({"talvo-render", "--bank", "demo.bnk", "--out-dir", ".", "--seconds",
                            "0.5", "ode.ims", "x.wav"});
    EXPECT_EQ(clash.code, 1);
    EXPECT_NE(clash.err.find("'./x.wav' is also an input"), std::string::npos) << clash.err;
    EXPECT_EQ(slurp(dir / "x.wav"), "a song named .wav");
    EXPECT_FALSE(fs::exists(dir / "ode.wav"));
}

TEST_F(Outputs, FailuresEndWithTheSystemsReason) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const fs::path full = dir / ("full" + w.extension);
        fs::create_symlink("/dev/full", full);
        const auto on_full = run(w.argv(full.string()));
        EXPECT_EQ(on_full.code, 1);
        EXPECT_NE(on_full.err.find("No space left on device\n"), std::string::npos) << on_full.err;
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
        fs::remove(full);

        const fs::path nowhere = dir / "no" / ("such" + w.extension);
        const auto missing = run(w.argv(nowhere.string()));
        EXPECT_EQ(missing.code, 1);
        EXPECT_NE(missing.err.find("No such file or directory\n"), std::string::npos) << missing.err;

        fs::create_directory(dir / ("folder" + w.extension));
        const auto folder = run(w.argv((dir / ("folder" + w.extension)).string()));
        EXPECT_EQ(folder.code, 1);
        EXPECT_NE(folder.err.find("Is a directory\n"), std::string::npos) << folder.err;
        EXPECT_TRUE(fs::is_empty(dir / ("folder" + w.extension)));
        fs::remove(dir / ("folder" + w.extension));
        expect_no_temporaries();
    }
}

// Files the tools read: a missing one or a folder says why, and a folder
// of glyphs is no font source (it built four blank fonts).
TEST_F(Outputs, ReadFailuresEndWithTheSystemsReason) {
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<std::string> argv;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"fnt-build", "-o", "fonts", "nosuch.hex"}, "No such file or directory"},
        {{"fnt-build", "-o", "fonts", "folder"}, "Is a directory"},
        {{"midi2ims", "nosuch.mid", "out.ims"}, "No such file or directory"},
        {{"midi2ims", "folder", "out.ims"}, "Is a directory"},
        {{"bnktool", "list", "nosuch.bnk"}, "No such file or directory"},
        {{"bnktool", "create", "out.bnk", "folder"}, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv.back());
        const auto r = run(c.argv);
        EXPECT_EQ(r.code, 1);
        ASSERT_GE(r.err.size(), c.reason.size() + 1);
        EXPECT_EQ(r.err.substr(r.err.size() - c.reason.size() - 1), c.reason + "\n") << r.err;
        EXPECT_FALSE(fs::exists(dir / "fonts" / "ENG.FNT"));
        EXPECT_FALSE(fs::exists(dir / "out.ims"));
        EXPECT_FALSE(fs::exists(dir / "out.bnk"));
    }
}

} // namespace
