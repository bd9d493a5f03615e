// The sound card as talvo's clock, on SDL's dummy driver (a device that
// takes samples at its rate and plays them nowhere): a queue let run dry
// while the device plays is an underrun, a pause is not. And the soak: the
// real talvo for minutes on SDL's disk driver (a device that writes what it
// plays to a file, in real time) with every core kept busy, its device
// stream held sample for sample against talvo-render's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/talvo/audio_pacer.h"
#include "host/talvo/controls.h"
#include "tests/player/song_files.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace host::talvo {
namespace {

constexpr machine::Units MS = machine::PIT_INPUT_HZ / 1000;

// A pacer on the dummy driver, with enough sound queued for the device to
// start, and kept in step.
class AudioPacerDummy : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string why;
        pacer = AudioPacer::open(machine::OplKind::opl3, nullptr, why);
        if (!pacer) GTEST_SKIP() << "no dummy sound device: " << why;
        pacer->start();
        play(20);
    }
    // Machine time on by steps of 20 ms.
    void play(int steps) {
        for (int i = 0; i < steps; ++i) pacer->wait_until(t += 20 * MS);
    }

    std::unique_ptr<AudioPacer> pacer;
    machine::Units t = 0;
};

TEST_F(AudioPacerDummy, AQueueRunDryIsAnUnderrunAPauseIsNot) {
    // (A busy machine may have starved it already; only what follows counts.)
    const std::uint64_t before = pacer->underruns();
    // Paused, the device takes nothing, however long.
    pacer->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pacer->resume();
    play(1);
    EXPECT_EQ(pacer->underruns(), before);
    // The machine away for longer than the queue lasts: one underrun.
    std::this_thread::sleep_for(std::chrono::milliseconds(AUDIO_LATENCY_MS + 300));
    play(1);
    EXPECT_EQ(pacer->underruns(), before + 1);
}

TEST_F(AudioPacerDummy, ASeekByKeyDropsTheQueuedSoundWithNoUnderrun) {
    const std::uint64_t before = pacer->underruns();
    ASSERT_GT(pacer->queued_frames(), 0u);
    pacer->drop_queued();
    EXPECT_EQ(pacer->queued_frames(), 0u);
    // The new sound fills the queue again before the device takes from it.
    play(20);
    EXPECT_GT(pacer->queued_frames(), 0u);
    EXPECT_EQ(pacer->underruns(), before);
}

// How long the soak plays.
constexpr int SOAK_SECONDS = 180;
// What talvo asks of the device, which the disk driver grants as asked.
constexpr std::uint32_t DEVICE_RATE_HZ = 48000;

namespace fs = std::filesystem;
using playertest::Bytes;

// A busy song of a little over `seconds`: nine voices taking a new note
// every 3 ticks at 96 ticks a second, instruments changing, bends and
// volumes; each event costs the player a tick more, about 5 a step.
playertest::ImsFile busy_song(int seconds) {
    playertest::ImsFile ims;
    ims.names = {"inst0", "inst1", "inst2", "inst3"};
    ims.music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00}; // tempo factor 1: 96 ticks a second
    auto event = [&](std::initializer_list<std::uint8_t> bytes, std::uint8_t delay) {
        ims.music.insert(ims.music.end(), bytes);
        ims.music.push_back(delay);
    };
    for (std::uint8_t v = 0; v < 9; ++v) event({std::uint8_t(0xC0 | v), std::uint8_t(v % 4)}, 0);
    const int steps = seconds * 96 / 5;
    for (int s = 0; s < steps; ++s) {
        const auto voice = static_cast<std::uint8_t>(s % 9);
        const auto note = static_cast<std::uint8_t>(36 + (s * 7) % 48);
        event({std::uint8_t(0x80 | voice), note, 0x00}, 0);
        if (s % 64 == 0) event({std::uint8_t(0xC0 | voice), std::uint8_t((s / 64) % 4)}, 0);
        if (s % 16 == 5) event({std::uint8_t(0xE0 | voice), 0x00, std::uint8_t(0x38 + s % 16)}, 0);
        if (s % 32 == 9) event({std::uint8_t(0xA0 | voice), std::uint8_t(60 + s % 60)}, 0);
        event({std::uint8_t(0x90 | voice), note, std::uint8_t(64 + s % 63)}, 3);
    }
    ims.music.push_back(0xFC);
    return ims;
}

// Audible instruments for it: a plain two-operator voice, four pitches of it.
playertest::BnkFile busy_bank() {
    playertest::BnkFile bank = playertest::BnkFile::sorted({"inst0", "inst1", "inst2", "inst3"});
    for (std::size_t i = 0; i < bank.records.size(); ++i)
        bank.records[i] = {0, 0, 1, std::uint8_t(1 + i), 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1,
                           0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0, 0, 0};
    return bank;
}

// A busy loop on every core, in child processes that die with this one
// (should the test itself be killed) and are ended when this goes.
class CpuLoad {
public:
    CpuLoad() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const pid_t parent = ::getpid();
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                volatile std::uint64_t n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~CpuLoad() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    std::size_t processes() const { return pids_.size(); }
    // False when any of them has ended.
    bool all_running() const {
        for (const pid_t pid : pids_)
            if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
        return true;
    }

private:
    std::vector<pid_t> pids_;
};

bool silent(const std::int16_t* samples, std::size_t count) {
    return std::all_of(samples, samples + count, [](std::int16_t s) { return s == 0; });
}

std::size_t first_sound(const std::vector<std::int16_t>& samples) {
    const auto it = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
    return static_cast<std::size_t>(it - samples.begin()) / 2 * 2; // a whole frame
}

// The disk driver's file: what the device played, in real time.
std::vector<std::int16_t> samples_of(const fs::path& raw_file) {
    const Bytes raw = testsupport::read_bytes(raw_file);
    std::vector<std::int16_t> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(testsupport::u16(raw, 2 * i));
    return samples;
}

// The device plays silence before the first samples are queued and after
// the last have played, so its stream must be the render's whole, in
// silence: nothing dropped, added, moved or changed.
TEST(AudioPacerSoak, DiskDeviceStreamUnderFullLoadIsTheRendersSampleForSample) {
    testsupport::ScratchDir dir;
    const fs::path song = dir.write("busy.ims", busy_song(SOAK_SECONDS).bytes());
    const fs::path bank = dir.write("busy.bnk", busy_bank().bytes());
    const fs::path device = dir / "device.raw";
    const fs::path render = dir / "render.wav";
    const fs::path build(PT_BUILD_DIR);

    const auto rendered = testsupport::run_child(
        {.argv = {"talvo-render", "--rate", std::to_string(DEVICE_RATE_HZ), "--wav", render.string(),
                  song.string(), bank.string()},
         .program = build / "talvo-render",
         .timeout = std::chrono::seconds(300)});
    ASSERT_EQ(rendered.code, 0) << rendered.err;
    const std::vector<std::int16_t> expected = testsupport::wav_samples(testsupport::read_bytes(render));
    ASSERT_GE(expected.size(), std::size_t{2} * DEVICE_RATE_HZ * SOAK_SECONDS);
    ASSERT_FALSE(silent(expected.data(), expected.size()));

    std::string seen;
    {
        CpuLoad load;
        ASSERT_GT(load.processes(), 0u);
        testsupport::ChildSetup setup;
        setup.argv = {"talvo", "--bank", bank.string(), song.string()};
        setup.program = build / "talvo";
        setup.env = {{"SDL_AUDIODRIVER", "disk"},
                     {"SDL_DISKAUDIOFILE", device.string()},
                     {"TALVO_TEST_SPEEDUP", std::nullopt}};
        setup.on_terminal = true;
        testsupport::Child talvo(std::move(setup));
        // The song, its tail and the measuring run, with time to spare.
        const testsupport::ChildExit e = talvo.wait(std::chrono::seconds(SOAK_SECONDS + 90));
        seen = e.out;
        EXPECT_TRUE(load.all_running());
        ASSERT_EQ(e.code, 0) << seen.substr(seen.size() - std::min<std::size_t>(seen.size(), 400));
    }
    // The status line was live to the song's end, and never counted an underrun.
    const std::string tail = seen.substr(seen.size() - std::min<std::size_t>(seen.size(), 400));
    EXPECT_EQ(seen.find("no sound device"), std::string::npos) << tail;
    const std::string first_line = "\rtalvo: 1/1 busy.ims  0:00 / ";
    const std::size_t line = seen.find(first_line);
    ASSERT_NE(line, std::string::npos) << tail;
    const std::size_t total_at = line + first_line.size();
    const std::string total = seen.substr(total_at, seen.find(' ', total_at) - total_at);
    const int total_seconds = std::stoi(total) * 60 + std::stoi(total.substr(total.find(':') + 1));
    EXPECT_GE(total_seconds, SOAK_SECONDS);
    EXPECT_NE(seen.find("\rtalvo: 1/1 busy.ims  " + total + " / " + total), std::string::npos) << tail;
    const std::size_t underrun = seen.find("underrun");
    EXPECT_EQ(underrun, std::string::npos) << seen.substr(underrun > 80 ? underrun - 80 : 0, 120);

    const std::vector<std::int16_t> played = samples_of(device);
    const std::size_t lead = first_sound(played);
    const std::size_t expected_lead = first_sound(expected);
    ASSERT_GE(lead, expected_lead) << "the device played sound before the render has any";
    const std::size_t at = lead - expected_lead;
    ASSERT_GE(played.size(), at + expected.size())
        << "the device played " << (played.size() - at) / 2 << " frames of the render's "
        << expected.size() / 2;
    EXPECT_TRUE(silent(played.data(), at));
    std::size_t differ = 0;
    std::optional<std::size_t> first_difference;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (played[at + i] != expected[i]) {
            ++differ;
            if (!first_difference) first_difference = i / 2;
        }
    EXPECT_EQ(differ, 0u) << "from frame " << first_difference.value_or(0) << " of "
                          << expected.size() / 2;
    EXPECT_TRUE(silent(played.data() + at + expected.size(), played.size() - at - expected.size()));
}

// A held note on channel 0, the same in both chip kinds.
std::vector<machine::OplRegisterWrite> tone() {
    std::vector<machine::OplRegisterWrite> writes;
    const std::pair<std::uint8_t, std::uint8_t> regs[] = {
        {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
        {0x80, 0x77}, {0x83, 0x77}, {0xA0, 0x98}, {0xC0, 0x31}, {0xB0, 0x31}};
    machine::Units t = 0;
    for (const auto& [reg, value] : regs) writes.push_back({t += 100, 0, reg, value});
    return writes;
}

// The volume changed while the queue holds its latency: what the device has
// not yet taken is heard at the new volume, and nothing is played twice or
// left out where the queue was swapped.
TEST(AudioPacer, AVolumeChangeReachesTheQueuedSoundSampleForSample) {
    testsupport::ScratchDir dir;
    const fs::path device = dir / "device.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
    std::string why;
    auto pacer = AudioPacer::open(machine::OplKind::opl3, nullptr, why);
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(pacer) << why;
    pacer->start();
    ChipSound reference(machine::OplKind::opl3, DEVICE_RATE_HZ);
    for (const machine::OplRegisterWrite& w : tone()) {
        pacer->write(w);
        reference.write(w);
    }
    std::vector<std::int16_t> expected;
    const ChipSound::Sink keep = [&](const std::int16_t* s, std::size_t n) {
        expected.insert(expected.end(), s, s + 2 * n);
        return true;
    };
    // What the pacer will have made when the volume changes, made first so
    // that no work comes between reading its queue and the change.
    machine::Units t = 0;
    ASSERT_TRUE(reference.render_settled(25 * 20 * MS, keep));
    const std::size_t made = expected.size() / 2;
    for (int i = 0; i < 25; ++i) pacer->wait_until(t += 20 * MS);
    // Taken by the device so far: what was made, less what is queued.
    const std::uint32_t queued = pacer->queued_frames();
    constexpr double HALF = 0.5;
    pacer->set_gain(HALF);
    ASSERT_GT(queued, DEVICE_RATE_HZ * AUDIO_LATENCY_MS / 1000 / 2);
    for (int i = 0; i < 10; ++i) pacer->wait_until(t += 20 * MS);
    pacer->finish(t);
    EXPECT_EQ(pacer->underruns(), 0u);
    pacer.reset();
    ASSERT_TRUE(reference.render_end(t, keep));

    const std::vector<std::int16_t> played = samples_of(device);
    const std::size_t lead = first_sound(played);
    const std::size_t expected_lead = first_sound(expected);
    ASSERT_GE(lead, expected_lead);
    const std::size_t at = lead - expected_lead;
    ASSERT_GE(played.size(), at + expected.size());
    EXPECT_TRUE(silent(played.data(), at));
    std::size_t louder = 0;
    while (louder < expected.size() && played[at + louder] == expected[louder]) ++louder;
    // The swap fell after what the device had taken when the queue was read,
    // and before the end of what was queued then (applied on the way to the
    // device only, the new volume would start there). How far between
    // depends on the machine: a loaded one may run the device on a while.
    const std::size_t taken = 2 * (made - queued);
    EXPECT_GE(louder, taken);
    EXPECT_LT(louder, 2 * made);
    std::size_t differ = 0;
    for (std::size_t i = louder; i < expected.size(); ++i)
        if (played[at + i] != scaled_sample(expected[i], HALF)) ++differ;
    EXPECT_EQ(differ, 0u) << "of " << expected.size() - louder << " samples after frame " << louder / 2;
}

} // namespace
} // namespace host::talvo
