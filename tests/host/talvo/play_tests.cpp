// talvo on a terminal: the real executable on a pseudo-terminal. One run
// ends on a key (left unread) or a stop signal; a playlist takes the key as
// its command; in the background or without a terminal songs end by
// themselves; the terminal's settings come back every time. Songs are short
// and the clock runs fast (TALVO_TEST_SPEEDUP) except where real time is the
// point.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/talvo/play.h"
#include "tests/player/song_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using playertest::BnkFile;
using playertest::Bytes;
using playertest::ImsFile;

const fs::path TALVO = fs::path(PT_BUILD_DIR) / "talvo";
constexpr char SPEEDUP[] = "20";

void put(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One note and the end: 27 timer ticks at 18.2 a second, 1.48 s.
const Bytes SHORT_MUSIC = {0x90, 0x3C, 0x64, 0x10, 0xFC};
// One note held for 4 x 240 + 112 ticks: about a minute of machine time.
const Bytes LONG_MUSIC = {0x90, 0x3C, 0x64, 0xF8, 0xF8, 0xF8, 0xF8, 0x70, 0xFC};

// "Bank Info : N/N" for each song run, in order, as the counts N.
std::vector<int> bank_infos(const std::string& output) {
    std::vector<int> counts;
    for (std::size_t at = 0; (at = output.find("Bank Info : ", at)) != std::string::npos; ++at)
        if (at + 15 <= output.size()) counts.push_back(output[at + 12] - '0');
    return counts;
}

// The elapsed seconds of every status line drawn.
std::vector<int> elapsed_drawn(const std::string& output) {
    std::vector<int> seconds;
    const std::string mark = "\rtalvo: ";
    for (std::size_t at = 0; (at = output.find(mark, at)) != std::string::npos; ++at) {
        const std::size_t time = output.find("  ", at);
        const std::size_t colon = output.find(':', time);
        if (colon == std::string::npos || colon + 3 > output.size()) break;
        seconds.push_back(std::stoi(output.substr(time + 2, colon - time - 2)) * 60 +
                          std::stoi(output.substr(colon + 1, 2)));
    }
    return seconds;
}

struct Launch {
    std::vector<std::string> args;
    // In a process group of its own, not the terminal's foreground one.
    bool background = false;
    bool fast_clock = true;
    // Run by /bin/sh -c instead of talvo itself.
    std::string shell_command = {};
};

constexpr auto WITHIN = std::chrono::seconds(10);

class Play : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    std::optional<testsupport::Child> talvo;

    // Songs with one, two and three instruments (so that "Bank Info : 2/2"
    // tells which one plays) and a bank with all of them.
    void SetUp() override {
        const std::vector<std::string> names = {"piano", "organ", "flute"};
        for (std::size_t n = 1; n <= names.size(); ++n) {
            ImsFile ims;
            ims.names.assign(names.begin(), names.begin() + static_cast<long>(n));
            ims.music = SHORT_MUSIC;
            put(song(n), ims.bytes());
            ims.music = LONG_MUSIC;
            put(long_song(n), ims.bytes());
        }
        put(bank(), BnkFile::sorted(names).bytes());
        put(dir / "piano.bnk", BnkFile::sorted({"piano"}).bytes());
    }

    // Names built from a std::string first: GCC 12 warns falsely on "s" + string.
    fs::path song(std::size_t n) const { return dir / (std::string("s") += std::to_string(n) + ".ims"); }
    fs::path long_song(std::size_t n) const {
        return dir / (std::string("long") += std::to_string(n) + ".ims");
    }
    fs::path bank() const { return dir / "all.bnk"; }

    // Starts talvo with a pseudo-terminal as its standard streams and its
    // controlling terminal, so that typed Ctrl+C and Ctrl+\ signal.
    void start(const Launch& launch) {
        talvo.reset();
        testsupport::ChildSetup setup;
        setup.on_terminal = true;
        if (launch.fast_clock) setup.env = {{"TALVO_TEST_SPEEDUP", std::string(SPEEDUP)}};
        std::vector<std::string> argv = {"talvo"};
        argv.insert(argv.end(), launch.args.begin(), launch.args.end());
        if (!launch.shell_command.empty()) {
            setup.argv = {"sh", "-c", launch.shell_command};
            setup.program = "/bin/sh";
        } else if (launch.background) {
            // As a shell's job with &: this process's group keeps the
            // terminal's foreground, talvo's own group does not.
            setup.body = [argv]() mutable {
                std::vector<char*> pointers;
                for (auto& a : argv) pointers.push_back(a.data());
                pointers.push_back(nullptr);
                const pid_t job = ::fork();
                if (job == 0) {
                    ::setpgid(0, 0);
                    ::execv(TALVO.c_str(), pointers.data());
                    ::_exit(127);
                }
                int status = 0;
                ::waitpid(job, &status, WUNTRACED);
                if (WIFSTOPPED(status)) {
                    ::kill(job, SIGKILL);
                    return 200; // stopped by the terminal
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
            };
        } else {
            setup.argv = argv;
            setup.program = TALVO;
        }
        talvo.emplace(std::move(setup));
    }

    void start(std::vector<std::string> args) { start(Launch{std::move(args)}); }

    // Reads talvo's output until done(everything printed) holds; false when
    // it does not within 10 seconds.
    bool read_while_not(const std::function<bool(const std::string&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + WITHIN;
        while (!done(talvo->out())) {
            if (std::chrono::steady_clock::now() > deadline || !talvo->running()) return done(talvo->out());
            talvo->read_until("\x01", std::chrono::milliseconds(20));
        }
        return true;
    }

    // Everything talvo has printed once text shows up (or 10 seconds pass).
    std::string read_until(const std::string& text) {
        talvo->read_until(text, WITHIN);
        return talvo->out();
    }

    // The exit status, 1000 + the signal that ended it; everything printed in seen.
    int read_to_exit(std::string& seen) {
        const testsupport::ChildExit e = talvo->wait(WITHIN);
        seen = talvo->out();
        return e.signal && !e.timed_out ? 1000 + e.signal : e.code;
    }

    int wait_exit() {
        std::string seen;
        return read_to_exit(seen);
    }

    void expect_terminal_restored() {
        termios t{};
        ASSERT_EQ(::tcgetattr(talvo->terminal(), &t), 0);
        EXPECT_TRUE(t.c_lflag & ICANON);
        EXPECT_TRUE(t.c_lflag & ECHO);
    }
};

TEST_F(Play, KeyEndsItWithTheTerminalRestored) {
    start(Launch{{song(1), bank()}, false, false});
    EXPECT_NE(read_until("Bank Info : 1/1\r\n").find("AdLib I/O Port : 388h"), std::string::npos);
    // While it plays, the terminal neither echoes nor waits for a line.
    termios t{};
    ASSERT_EQ(::tcgetattr(talvo->terminal(), &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    ASSERT_TRUE(talvo->write("q\n"));
    EXPECT_EQ(wait_exit(), 0);
    expect_terminal_restored();
}

// The plain form waits for its key after the song: its status line goes on
// past the song's total (0.77 s), at the song's last tempo, the note still keyed on.
TEST_F(Play, PlainFormWaitsForAKeyWithItsStatusLine) {
    ImsFile ims;
    ims.names = {"piano"};
    // Tempo factor 1: 120 beats a minute of 48 ticks, 96 ticks a second.
    ims.music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00, 0x90, 0x3C, 0x64, 0x10, 0xFC};
    put(dir / "tempo.ims", ims.bytes());
    start(Launch{{dir / "tempo.ims", bank()}});
    // Redrawn while it waits (ten times is 2.5 s), the clock staying at the
    // song's total rather than counting past it.
    ASSERT_TRUE(read_while_not([](const std::string& seen) {
        return seen.find("  96.0 ticks/s  1 voice\x1b[K") != std::string::npos &&
               elapsed_drawn(seen).size() >= 10;
    })) << talvo->out();
    std::string seen = talvo->out();
    for (int elapsed : elapsed_drawn(seen)) EXPECT_EQ(elapsed, 0);
    EXPECT_NE(seen.find("\rtalvo: 1/1 tempo.ims  0:00 / 0:00  18.2 ticks/s  0 voices\x1b[K"),
              std::string::npos);
    ASSERT_TRUE(talvo->write("x"));
    EXPECT_EQ(read_to_exit(seen), 0);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K");
}

// The keys that play with a song: each is seen in the status line, and
// none ends the song; Space holds the song's time, the seeks move it.
TEST_F(Play, ControlKeysPauseSeekAndSetTheVolume) {
    start(Launch{{long_song(1), bank()}});
    // The text in the status line drawn last.
    const auto shows = [this](const std::string& text) {
        return read_while_not([&](const std::string& seen) {
            const std::size_t line = seen.rfind('\r');
            return line != std::string::npos && seen.find(text, line) != std::string::npos;
        });
    };
    const auto last_elapsed = [this] {
        const auto drawn = elapsed_drawn(talvo->out());
        return drawn.empty() ? -1 : drawn.back();
    };
    ASSERT_TRUE(shows("1 voice\x1b[K")) << talvo->out();

    ASSERT_TRUE(talvo->write("--"));
    EXPECT_TRUE(shows("  vol -6 dB  18.2 ticks/s")) << talvo->out();
    ASSERT_TRUE(talvo->write("m"));
    EXPECT_TRUE(shows("  muted  "));
    ASSERT_TRUE(talvo->write("+r"));
    EXPECT_TRUE(shows("  vol -6 dB  repeat  "));

    // Right is 10 s on; 5 is half way through the song (about a minute).
    const int before = last_elapsed();
    ASSERT_TRUE(talvo->write("\x1b[C"));
    ASSERT_TRUE(read_while_not([&](const std::string&) { return last_elapsed() >= before + 10; }))
        << before << talvo->out();
    ASSERT_TRUE(talvo->write("5"));
    ASSERT_TRUE(read_while_not([&](const std::string&) {
        return last_elapsed() >= 28 && last_elapsed() <= 33;
    })) << last_elapsed();

    // Paused, the time stands: the same second drawn for half a second of
    // a clock 20 times as fast.
    ASSERT_TRUE(talvo->write(" "));
    ASSERT_TRUE(shows("  paused  vol -6 dB  repeat  "));
    const int held = last_elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    talvo->read_until("\x01", std::chrono::milliseconds(50));
    EXPECT_EQ(last_elapsed(), held);
    // Going on, and Home: back to the start.
    ASSERT_TRUE(talvo->write(" \x1b[H"));
    ASSERT_TRUE(read_while_not([&](const std::string& seen) {
        return last_elapsed() <= 2 && seen.substr(seen.rfind('\r')).find("paused") == std::string::npos;
    })) << talvo->out();

    ASSERT_TRUE(talvo->write("q"));
    EXPECT_EQ(wait_exit(), 0);
    expect_terminal_restored();
}

// v shows a line a voice under the status line (the note, the instrument,
// its loudness) and takes it away again.
TEST_F(Play, VoiceViewUnderTheStatusLine) {
    start(Launch{{long_song(1), bank()}});
    ASSERT_TRUE(read_while_not(
        [](const std::string& seen) { return seen.find("1 voice\x1b[K") != std::string::npos; }));
    ASSERT_TRUE(talvo->write("v"));
    // 18 voices of an OPL3 in melodic mode, the cursor back on the status line.
    // The built-in instrument (the song never sets one); without a sound
    // device there are no envelopes to show, so no bar.
    EXPECT_NE(read_until("\x1b[18A").find("\n1   C4   -\x1b[K"), std::string::npos)
        << talvo->out();
    const std::size_t shown = talvo->out().size();
    ASSERT_TRUE(talvo->write("v"));
    ASSERT_TRUE(read_while_not([&](const std::string& seen) {
        return seen.find("\x1b[K\x1b[J", shown) != std::string::npos;
    })) << talvo->out().substr(shown);
    ASSERT_TRUE(talvo->write("q"));
    EXPECT_EQ(wait_exit(), 0);
}

// A playlist plays its songs from its own folder with their #EXTINF titles,
// with --bank or as SONG BANK.
TEST_F(Play, M3uPlaylistAsTheSongs) {
    fs::create_directories(dir / "lists");
    std::ofstream(dir / "lists" / "mix.m3u")
        << "#EXTM3U\r\n#EXTINF:2,The Third\r\n../s3.ims\r\n# and then\r\n../s1.ims\r\n";
    for (const Launch& launch :
         {Launch{{"--bank", bank(), "--tail", "0", dir / "lists" / "mix.m3u", song(2)}},
          Launch{{dir / "lists" / "mix.m3u", bank(), "--tail", "0"}}}) {
        start(launch);
        std::string seen;
        EXPECT_EQ(read_to_exit(seen), 0);
        const bool with_bank = launch.args[0] == "--bank";
        const std::vector<int> songs =
            with_bank ? std::vector<int>{3, 1, 2} : std::vector<int>{3, 1};
        EXPECT_EQ(bank_infos(seen), songs);
        EXPECT_NE(seen.find(with_bank ? "\rtalvo: 1/3 The Third  0:00" : "\rtalvo: 1/2 The Third  0:00"),
                  std::string::npos)
            << seen;
    }
    start(Launch{{"--bank", bank(), (dir / "none.m3u").string()}});
    std::string seen;
    EXPECT_EQ(read_to_exit(seen), 1);
    EXPECT_NE(seen.find("talvo: " + (dir / "none.m3u").string() + ": "), std::string::npos) << seen;
}

// Typed on the terminal, Ctrl+C and Ctrl+\ signal and Ctrl+Z is a key: each
// ends the run through the program's shut-down, with the terminal restored;
// after a signal talvo dies of it (a shell sees 130), Ctrl+\ leaves 131 and no core.
TEST_F(Play, ControlKeysEndItWithTheTerminalRestored) {
    const struct {
        char key;
        int status;
    } cases[] = {{'\x03', 1000 + SIGINT}, {'\x1C', 128 + SIGQUIT}, {'\x1A', 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        start({song(1), bank()});
        read_until("Bank Info");
        ASSERT_TRUE(talvo->write(std::string(1, c.key)));
        EXPECT_EQ(wait_exit(), c.status);
        expect_terminal_restored();
    }
}

// SIGINT, SIGTERM and SIGHUP stop a playlist at the song they come in; talvo
// then dies of the signal (128 + N to a shell) with the terminal restored.
TEST_F(Play, StopSignalsEndTheListAndTalvoByThatSignal) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        start({"--bank", bank(), long_song(1), long_song(2)});
        std::string seen = read_until("Bank Info");
        ASSERT_TRUE(talvo->signal(number));
        EXPECT_EQ(read_to_exit(seen), 1000 + number);
        EXPECT_EQ(bank_infos(seen), std::vector<int>{1});
        expect_terminal_restored();
    }
}

// The issue with a loop of talvos: Ctrl+C ends the loop, not just a song.
TEST_F(Play, CtrlCEndsAShellLoop) {
    std::string loop = "for f in 1 2; do '";
    loop += TALVO.string() + "' '" + long_song(1).string() + "' '" + bank().string() +
            "'; done; echo after-the-loop";
    start(Launch{{}, false, true, loop});
    std::string seen = read_until("Bank Info");
    ASSERT_TRUE(talvo->write("\x03"));
    EXPECT_NE(read_to_exit(seen), -1);
    EXPECT_EQ(bank_infos(seen), std::vector<int>{1});
    EXPECT_EQ(seen.find("after-the-loop"), std::string::npos);
}

// The key that ends a playlist's song is its command: p the previous song,
// q or Esc the end, any other the next; past the last song the list is over.
TEST_F(Play, PlaylistKeys) {
    const struct {
        std::vector<std::string> keys; // one per song run, sent once it has started
        std::vector<int> songs;        // the runs, by their instrument count
    } cases[] = {
        {{"n", "p", "x", "q"}, {1, 2, 1, 2}},
        {{"\x1b"}, {1}},
        {{"p", "n", "n", "n"}, {1, 1, 2, 3}},
        {{"Q"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        start({"--bank", bank(), long_song(1), long_song(2), long_song(3)});
        std::string seen;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // Once the run has started.
            ASSERT_TRUE(read_while_not(
                [i](const std::string& out) { return bank_infos(out).size() > i; }));
            ASSERT_TRUE(talvo->write(c.keys[i]));
        }
        EXPECT_EQ(read_to_exit(seen), 0);
        EXPECT_EQ(bank_infos(seen), c.songs);
        expect_terminal_restored();
    }
}

// The status line on a terminal: each song's number, name, time and total
// (1.48 s: 0:01), the tempo and the voices, wiped at the end; the bank's
// missing instruments named after the program's line; --quiet has none.
TEST_F(Play, StatusLineAndMissingInstruments) {
    start(Launch{{"--bank", (dir / "piano.bnk").string(), "--tail", "0", song(2), song(1)}});
    std::string seen;
    EXPECT_EQ(read_to_exit(seen), 0);
    EXPECT_NE(seen.find("Bank Info : 1/2\r\ntalvo: not in the bank: organ\r\n"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("\rtalvo: 1/2 s2.ims  0:00 / 0:01  18.2 ticks/s  0 voices\x1b[K"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("\rtalvo: 2/2 s1.ims  0:00 / 0:01  18.2 ticks/s  0 voices\x1b[K"),
              std::string::npos)
        << seen;
    // The second song's bank has all it needs, and the line goes at the end.
    EXPECT_EQ(seen.find("not in the bank", seen.find("Bank Info : 1/1")), std::string::npos);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K");

    start(Launch{{"--quiet", "--bank", bank().string(), "--tail", "0", song(1)}});
    seen.clear();
    EXPECT_EQ(read_to_exit(seen), 0);
    EXPECT_EQ(bank_infos(seen), std::vector<int>{1});
    EXPECT_EQ(seen.find("talvo: 1/1"), std::string::npos);
}

// With no key to come, every song ends by itself: in the background (the
// terminal's modes untouched, typed keys left alone, never stopped by the
// terminal), and in the plain form with --exit-at-end.
TEST_F(Play, SongsEndByThemselvesWithoutKeys) {
    const struct {
        const char* name;
        Launch launch;
        std::vector<int> songs;
    } cases[] = {
        {"background list", {{"--bank", bank(), "--tail", "0", song(1), song(2)}, true}, {1, 2}},
        {"background plain", {{song(3), bank()}, true}, {3}},
        {"exit at end", {{"--exit-at-end", song(2), bank()}}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.launch);
        std::string seen = read_until("Bank Info");
        if (c.launch.background) {
            termios t{};
            ASSERT_EQ(::tcgetattr(talvo->terminal(), &t), 0);
            EXPECT_TRUE(t.c_lflag & ICANON);
            ASSERT_TRUE(talvo->write("x"));
        }
        EXPECT_EQ(read_to_exit(seen), 0);
        EXPECT_EQ(bank_infos(seen), c.songs);
        // No status line from the background.
        if (c.launch.background) {
            EXPECT_EQ(seen.find("talvo: 1/"), std::string::npos);
        }
        expect_terminal_restored();
    }
}

// Standard input that never was a terminal gives no keys, its end neither.
TEST(PlayWithoutTerminal, EndOfInputIsNoKey) {
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    ImsFile ims;
    ims.names = {"piano"};
    ims.music = SHORT_MUSIC;
    put(dir / "a.ims", ims.bytes());
    ims.names = {"piano", "organ"};
    put(dir / "b.ims", ims.bytes());
    put(dir / "bank.bnk", BnkFile::sorted({"piano", "organ"}).bytes());
    // Standard input is /dev/null.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "talvo");
        return testsupport::run_child({.argv = args,
                                       .program = TALVO,
                                       .env = {{"TALVO_TEST_SPEEDUP", std::string(SPEEDUP)}}});
    };
    const auto list = run({"--bank", (dir / "bank.bnk").string(), "--tail", "0",
                           (dir / "a.ims").string(), (dir / "b.ims").string()});
    EXPECT_EQ(list.signal, 0);
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(bank_infos(list.out), (std::vector<int>{1, 2}));
    const auto plain = run({(dir / "a.ims").string(), (dir / "bank.bnk").string()});
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(bank_infos(plain.out), std::vector<int>{1});
}

TEST(PlayCommandLine, HelpUnknownOptionsAndTheProgramsUsage) {
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "talvo");
        return testsupport::run_child({.argv = args, .program = TALVO}).code;
    };
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(run({"--loud", "a", "b"}), 2);
    EXPECT_EQ(run({"just-one"}), 44);
    EXPECT_EQ(run({"/no/such.ims", "/no/such.bnk"}), 28);
}

TEST(PlayCommandLine, PlaylistOptions) {
    using host::talvo::parse_play_arguments;
    const auto list = parse_play_arguments({"--bank", "b.bnk", "--loop", "--shuffle", "--tail",
                                            "0.5", "-q", "x.ims", "y.ims"});
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list.value().bank, "b.bnk");
    EXPECT_EQ(list.value().arguments, (std::vector<std::string>{"x.ims", "y.ims"}));
    EXPECT_TRUE(list.value().loop && list.value().shuffle && list.value().quiet);
    EXPECT_DOUBLE_EQ(list.value().tail_seconds, 0.5);

    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--bank", "b.bnk"}, "--bank needs at least one SONG"},
        {{"--loop", "a.ims", "b.bnk"}, "--loop is for a playlist (--bank BANK SONG...)"},
        {{"--shuffle", "a.ims", "b.bnk"}, "--shuffle is for a playlist (--bank BANK SONG...)"},
        {{"--tail", "-1", "a.ims", "b.bnk"}, "--tail takes a number of seconds, 0 or more, not '-1'"},
        {{"--bank", "b.bnk", "--exit-at-end", "a.ims"},
         "--exit-at-end is for SONG BANK; a playlist's songs end so anyway"},
    };
    for (const auto& c : refused) {
        const auto parsed = parse_play_arguments(c.args);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), c.message);
    }
}

} // namespace
