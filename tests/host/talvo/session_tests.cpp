#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/talvo/session.h"
#include "tests/player/song_files.h"
#include "tests/support/scratch_dir.h"

namespace host::talvo {
namespace {

using playertest::BnkFile;
using playertest::ImsFile;

constexpr machine::Units SECOND = machine::PIT_INPUT_HZ;

class Session : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;

    // A tempo event (96 ticks a second), a note held for 5 ticks, the end.
    RunOptions small_song() {
        ImsFile ims;
        ims.music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00, 0xC0, 0x00, 0x00,
                     0x90, 0x3C, 0x64, 0x05, 0xFC};
        ims.names = {"piano"};
        RunOptions run;
        run.files = {scratch.write("song.ims", ims.bytes()).string(),
                     scratch.write("bank.bnk", BnkFile::sorted({"piano"}).bytes()).string()};
        return run;
    }

    struct Fed {
        std::vector<std::int16_t> samples;
        int code = -1;
        machine::Units end = 0;
        std::optional<machine::Units> song_end;
    };
    // A run of the session with its sound at rate_hz, the sink refusing
    // once it holds refuse_after frames.
    Fed feed(const RunOptions& run, std::optional<KeyRule> key, std::uint32_t rate_hz,
             std::size_t refuse_after = SIZE_MAX, const RunHooks& hooks = {}) {
        TalvoSession session(run, key);
        Fed fed;
        session.feed_sound(rate_hz, [&](const std::int16_t* stereo, std::size_t frames) {
            if (fed.samples.size() / 2 >= refuse_after) return false;
            fed.samples.insert(fed.samples.end(), stereo, stereo + 2 * frames);
            return true;
        });
        fed.code = session.run(hooks);
        if (fed.code == 0) session.finish_sound();
        fed.end = session.end_units();
        fed.song_end = session.pc().song_end_units();
        return fed;
    }
};

TEST(KeyRule, SecondsOrTheSongsEndAndTailNeverPastAnHour) {
    struct Case {
        KeyRule rule;
        std::optional<machine::Units> song_end;
        machine::Units key;
    };
    const Case cases[] = {
        {{}, std::nullopt, ONE_HOUR_UNITS},
        {{}, 1000, 1000 + 2 * SECOND},
        {{std::nullopt, 0.5}, 1000, 1000 + SECOND / 2},
        {{std::nullopt, 0.0}, 1000, 1000},
        {{std::nullopt, 0.5}, ONE_HOUR_UNITS - 10, ONE_HOUR_UNITS},
        {{1.5}, 1000, 1789773},   // floor(1.5 x 1193182)
        {{0.1}, std::nullopt, 119318},
        {{4000.0}, std::nullopt, ONE_HOUR_UNITS},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rule.key_units(c.song_end), c.key);
}

TEST_F(Session, MeasureAgreesWithTheRunThatFollows) {
    const RunOptions run = small_song();
    for (const std::uint32_t rate : {0u, 22050u}) {
        const KeyRule key{std::nullopt, 0.25};
        const SongMeasure measure = measure_song(run, key, {rate, {}, {}});
        const Fed fed = feed(run, key, rate);
        ASSERT_EQ(measure.exit_code, 0);
        ASSERT_EQ(fed.code, 0);
        ASSERT_TRUE(measure.song_end_units);
        EXPECT_EQ(measure.song_end_units, fed.song_end);
        EXPECT_EQ(measure.run_end_units, fed.end);
        // The run goes on for the tail, then its key; the program's shut-down is short.
        EXPECT_GE(measure.run_end_units, *measure.song_end_units + SECOND / 4);
        EXPECT_LT(measure.run_end_units, *measure.song_end_units + SECOND / 4 + SECOND / 10);
        std::int32_t peak = 0;
        for (std::int16_t s : fed.samples) peak = std::max(peak, std::abs(std::int32_t{s}));
        EXPECT_GT(peak, 0);
        EXPECT_EQ(measure.peak, peak) << rate;
    }
    // Without a peak asked for, no sound is made.
    EXPECT_EQ(measure_song(run, KeyRule{}).peak, 0);
}

TEST_F(Session, MeasureShowsEveryTurnInOrder) {
    const RunOptions run = small_song();
    std::vector<std::pair<machine::HostTurn, machine::Units>> turns;
    MeasureOptions options;
    options.on_turn = [&](TalvoPc& pc, machine::HostTurn turn, machine::Units t) {
        // An idle turn names the time the machine is about to run to.
        if (turn == machine::HostTurn::idle)
            EXPECT_LE(pc.machine().now(), t);
        else
            EXPECT_EQ(pc.machine().now(), t);
        turns.emplace_back(turn, t);
    };
    const SongMeasure measure = measure_song(run, KeyRule{std::nullopt, 0.0}, options);
    ASSERT_FALSE(turns.empty());
    EXPECT_TRUE(std::is_sorted(turns.begin(), turns.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; }));
    const auto count = [&](machine::HostTurn kind) {
        return std::count_if(turns.begin(), turns.end(), [&](const auto& p) { return p.first == kind; });
    };
    EXPECT_GT(count(machine::HostTurn::idle), 0);
    EXPECT_GT(count(machine::HostTurn::key_check), 0);
    EXPECT_LE(turns.back().second, measure.run_end_units);
}

TEST_F(Session, ARefusingSinkOrTheHostsKeyEndsTheRun) {
    const RunOptions run = small_song();
    const Fed whole = feed(run, KeyRule{}, 0);
    ASSERT_EQ(whole.code, 0);
    // A file that can no longer be written ends the run at the next key check.
    const Fed refused = feed(run, KeyRule{}, 0, 1000);
    EXPECT_EQ(refused.code, 0);
    EXPECT_LT(refused.end, whole.end);
    EXPECT_LT(refused.samples.size(), whole.samples.size());
    // Without a rule only the host's key ends it.
    RunHooks hooks;
    hooks.key = [](machine::Units t) { return t >= SECOND / 2; };
    const Fed keyed = feed(run, std::nullopt, 0, SIZE_MAX, hooks);
    EXPECT_EQ(keyed.code, 0);
    EXPECT_GE(keyed.end, SECOND / 2);
    EXPECT_LT(keyed.end, whole.end);
    // The sound covers the run, to the chip's last sample.
    EXPECT_EQ(whole.samples.size() / 2, (whole.end + 23) / 24);
}

} // namespace
} // namespace host::talvo
