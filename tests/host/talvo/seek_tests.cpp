// Seeking: the sound after a move to any time of a song, forward or back,
// is sample for sample what an unbroken run gives from that time on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/resampler.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/talvo_pc.h"
#include "host/talvo/seek.h"

namespace host::talvo {
namespace {

namespace fs = std::filesystem;
using machine::PIT_INPUT_HZ;
using machine::Units;

constexpr Units TAIL_UNITS = 2 * PIT_INPUT_HZ;

RunOptions song_options(const std::string& song) {
    const fs::path samples = PT_SAMPLES_DIR;
    return {ChipChoice::opl3, DEFAULT_PORT,
            {(samples / song).string(), (samples / "demo.bnk").string()}};
}

bool key_after_tail(Units t, std::optional<Units> song_end) {
    return song_end && t >= *song_end + TAIL_UNITS;
}

using Samples = std::vector<std::int16_t>;

// The samples of an unbroken run, at the chip's rate (0) or resampled.
Samples unbroken_run(const RunOptions& options, std::uint32_t rate_hz) {
    TalvoPc pc(options);
    ChipSound sound(machine::OplKind::opl3, rate_hz);
    pc.add_write_listener([&](const machine::OplRegisterWrite& w) { sound.write(w); });
    Samples out;
    const ChipSound::Sink keep = [&](const std::int16_t* s, std::size_t frames) {
        out.insert(out.end(), s, s + 2 * frames);
        return true;
    };
    pc.set_turns([&](Units t) { return key_after_tail(t, pc.song_end_units()); },
                 [&](Units t) { sound.render_settled(t, keep); });
    pc.run();
    sound.render_end(pc.machine().now(), keep);
    return out;
}

struct SeekRun {
    Samples after; // every sample from the first one heard after the seek
    Units heard_from_units = 0;
};

// A run that plays to `at`, moves to `to` and plays on to its end.
SeekRun seeking_run(const RunOptions& options, SeekIndex& index, Units at, Units to,
                    std::uint32_t rate_hz) {
    TalvoPc pc(options);
    ChipSound sound(machine::OplKind::opl3, rate_hz);
    pc.add_write_listener([&](const machine::OplRegisterWrite& w) { sound.write(w); });
    Seeker seeker(pc, sound, index);
    SeekRun run;
    bool moved = false;
    const ChipSound::Sink keep = [&](const std::int16_t* s, std::size_t frames) {
        if (moved) run.after.insert(run.after.end(), s, s + 2 * frames);
        return true;
    };
    pc.set_turns(
        [&](Units t) {
            if (!moved && !seeker.pending() && t >= at) seeker.want(to);
            if (seeker.on_key_check()) {
                moved = true;
                run.heard_from_units = seeker.moved_to();
                return false;
            }
            return key_after_tail(t, pc.song_end_units());
        },
        [&](Units t) { seeker.render_settled(t, keep); });
    pc.run();
    seeker.render_settled(pc.machine().now(), keep);
    sound.render_end(pc.machine().now(), keep);
    return run;
}

// Where an unbroken run's output stands once the chip has made this many
// samples: the first frame it has not yet put out.
std::size_t output_frames_by(std::uint32_t rate_hz, std::uint64_t chip_frames) {
    if (rate_hz == 0) return chip_frames;
    Resampler resampler = Resampler::from_chip(rate_hz);
    const std::vector<std::int16_t> silence(2 * 4096, 0);
    std::vector<std::int16_t> out;
    for (std::uint64_t fed = 0; fed < chip_frames;) {
        const std::uint64_t n = std::min<std::uint64_t>(4096, chip_frames - fed);
        resampler.process(silence.data(), n, out);
        out.clear();
        fed += n;
    }
    return resampler.frames_out();
}

TEST(Seek, SoundAfterAMoveIsTheUnbrokenRunsFromThere) {
    struct Case {
        const char* what;
        const char* song;
        double at_seconds;
        double to_seconds;
        bool sound_first;
        std::uint32_t rate_hz = 0; // the chip's own
        // The move goes a millisecond past the snapshot before to_seconds,
        // nearer than a resampler's reach.
        bool just_past_a_snapshot = false;
    };
    std::map<std::pair<std::string, std::uint32_t>, Samples> unbroken;
    for (const Case& c : {Case{"melodic, forward", "frere.ims", 1.0, 17.37, false},
                          Case{"melodic, back", "frere.ims", 20.0, 3.5, true},
                          Case{"percussive, forward", "ode.ims", 2.0, 25.61, true},
                          Case{"percussive, back", "ode.ims", 30.0, 6.02, false},
                          Case{"percussive, back to the start", "ode.ims", 9.0, 0.0, false},
                          Case{"melodic, forward, 48 kHz", "frere.ims", 1.0, 17.37, false, 48000},
                          Case{"melodic, past a snapshot, 48 kHz", "frere.ims", 20.0, 5.0, false,
                               48000, true},
                          Case{"percussive, to the start, 8 kHz", "ode.ims", 9.0, 0.0, false, 8000},
                          Case{"percussive, past a snapshot, 8 kHz", "ode.ims", 2.0, 12.0, true, 8000,
                               true}}) {
        SCOPED_TRACE(c.what);
        const RunOptions options = song_options(c.song);
        auto [cached, made] = unbroken.try_emplace({c.song, c.rate_hz});
        if (made) cached->second = unbroken_run(options, c.rate_hz);
        const Samples& full = cached->second;
        SeekIndex index = SeekIndex::measure(options, KeyRule{std::nullopt, 2.0});
        ASSERT_GT(index.count(), 10u);
        // The snapshots' sound made beforehand, or as the seek needs it.
        if (c.sound_first) {
            EXPECT_TRUE(index.make_sound_for(std::chrono::hours(1)));
        }
        const auto at = static_cast<Units>(c.at_seconds * PIT_INPUT_HZ);
        auto to = static_cast<Units>(c.to_seconds * PIT_INPUT_HZ);
        if (c.just_past_a_snapshot) to = index.before(to)->units + PIT_INPUT_HZ / 1000;
        const SeekRun run = seeking_run(options, index, at, to, c.rate_hz);
        // Heard from the wanted time, or from the first wait for the key
        // when that comes later.
        EXPECT_EQ(run.heard_from_units, std::max(to, index.before(0)->units));
        const std::size_t first =
            2 * output_frames_by(c.rate_hz, run.heard_from_units / machine::OPL_SAMPLE_UNITS);
        ASSERT_LT(first, full.size());
        const Samples expected(full.begin() + static_cast<std::ptrdiff_t>(first), full.end());
        ASSERT_EQ(run.after.size(), expected.size());
        const auto differ = std::mismatch(run.after.begin(), run.after.end(), expected.begin());
        EXPECT_EQ(differ.first, run.after.end())
            << "first difference at frame " << (differ.first - run.after.begin()) / 2 << " of "
            << expected.size() / 2;
        // Not a silent stretch compared with another.
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](std::int16_t v) { return v != 0; }));
    }
}

TEST(Seek, IndexCoversTheRunAtEvenSteps) {
    const RunOptions options = song_options("frere.ims");
    SeekIndex index = SeekIndex::measure(options, KeyRule{std::nullopt, 2.0});
    ASSERT_TRUE(index.song_end_units());
    EXPECT_GE(index.end_units(), *index.song_end_units() + TAIL_UNITS);
    // A seek's snapshot is ready only once its sound is made, as far as it goes.
    const Units middle = index.end_units() / 2;
    EXPECT_FALSE(index.sound_ready(middle));
    index.before(middle);
    EXPECT_TRUE(index.sound_ready(middle));
    EXPECT_TRUE(index.sound_ready(0));
    EXPECT_FALSE(index.sound_ready(index.end_units()));
    // One snapshot a second, give or take a timer tick.
    const double seconds = static_cast<double>(index.end_units()) / PIT_INPUT_HZ;
    EXPECT_NEAR(static_cast<double>(index.count()), seconds, 2.0);
    const Units last = index.before(index.end_units())->units;
    EXPECT_EQ(index.before(last)->units, last);
    EXPECT_LT(index.before(last - 1)->units, last);
    // Loading the last snapshot made the sound of every one before it.
    EXPECT_TRUE(index.sound_complete());
}

// A snapshot is taken and loaded only where the player waits for its key
// (its key checks once the sequencer is armed), and only into a run of the
// same song.
TEST(Seek, SnapshotPointsAndTheSongTheyBelongTo) {
    const RunOptions frere = song_options("frere.ims");
    SeekIndex index = SeekIndex::measure(frere, KeyRule{std::nullopt, 2.0});
    ASSERT_GT(index.count(), 0u);
    const PcSnapshot snapshot = index.before(5 * PIT_INPUT_HZ)->pc;

    TalvoPc other(song_options("ode.ims"));
    int checks = 0, points = 0, idle_points = 0;
    bool refused = false;
    other.set_turns(
        [&](Units t) {
            ++checks;
            if (other.at_snapshot_point()) {
                ++points;
                if (!refused) refused = !other.load(snapshot);
            }
            return t >= PIT_INPUT_HZ;
        },
        [&](Units) { idle_points += other.at_snapshot_point(); });
    EXPECT_EQ(other.run(), 0);
    EXPECT_GT(points, 0);
    EXPECT_EQ(points, checks); // every key check of the player is in its wait
    EXPECT_EQ(idle_points, 0);
    EXPECT_TRUE(refused);      // frere's image does not go into ode's run
    // Outside a run there is no snapshot point, and nothing is loaded.
    EXPECT_FALSE(other.at_snapshot_point());
    TalvoPc same(frere);
    EXPECT_FALSE(same.load(snapshot));
}

} // namespace
} // namespace host::talvo
