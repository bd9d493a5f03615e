// One run of TALVO for a purpose: the key rule (when the host presses the
// key that ends a run), the measure of a song from one silent run, and the
// run itself, whose sound goes to a sink as it is made. talvo, talvo-render,
// its collection workers and the page all run the player through here, so
// that a song ends at the same machine time in each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/talvo/chip_sound.h"
#include "host/talvo/talvo_pc.h"

namespace host::talvo {

inline constexpr double DEFAULT_TAIL_SECONDS = 2.0;

// floor(seconds x 1193182), no later than an hour.
machine::Units units_of_seconds(double seconds);

// When the host presses the key: a set number of seconds into the run, or
// the song's end plus the tail; at most an hour, and an hour while the song
// plays on.
struct KeyRule {
    std::optional<double> seconds;
    double tail_seconds = DEFAULT_TAIL_SECONDS;

    machine::Units key_units(std::optional<machine::Units> song_end) const;
};

// What one silent run of a song says of it.
struct SongMeasure {
    int exit_code = 0;
    // The timer interrupt in which the song stopped; none when it played on.
    std::optional<machine::Units> song_end_units;
    // Machine time at the end of the run.
    machine::Units run_end_units = 0;
    // The largest magnitude of the run's sound, when it was asked for.
    std::int32_t peak = 0;
};

struct MeasureOptions {
    // The peak of the sound as a file at this rate would hold it (0: the
    // chip's own samples); none: no sound is made at all.
    std::optional<std::uint32_t> peak_rate_hz;
    // Sees every host turn of the run with the PC as it stands then (after
    // the key check has been answered).
    std::function<void(TalvoPc& pc, machine::HostTurn turn, machine::Units t)> on_turn;
    // Hear every register write the card receives (a seek index's log).
    std::vector<TalvoPc::WriteListener> writes;
};

// The run with the key as the rule has it, no console and no outputs (a
// small part of the cost of a run with sound): the machine does the same
// again in the run that follows.
SongMeasure measure_song(const RunOptions& run, const KeyRule& key,
                         const MeasureOptions& options = {});

// What a run's host adds to the program: its console, a key of its own (a
// terminal, a page's button, a file that can no longer be written), what
// happens in idle time once the sound up to there is made (a pacer, a
// progress line), and listeners to the card's writes (a VGM file, a sound
// card).
struct RunHooks {
    std::function<void(const char* bytes, std::size_t size)> console;
    std::function<bool(machine::Units t)> key;
    std::function<void(machine::Units t)> idle;
    std::vector<TalvoPc::WriteListener> writes;
};

class TalvoSession {
public:
    // Without a rule only the host's key (or the program itself) ends the run.
    TalvoSession(const RunOptions& run, std::optional<KeyRule> key);

    // The card's sound goes to sink at rate_hz (0: the chip's own samples),
    // up to each idle time as the run gets there; a sink that refuses ends
    // the run as the key would.
    void feed_sound(std::uint32_t rate_hz, ChipSound::Sink sink);

    // The program from a fresh start; its exit code.
    int run(const RunHooks& hooks);
    // The sound from the last idle time to the end of the run (the program's
    // last writes included), once. False when the sink refused, now or before.
    bool finish_sound();

    bool sound_refused() const { return sound_refused_; }
    TalvoPc& pc() { return *pc_; }
    machine::Units end_units() { return pc_->machine().now(); }

private:
    std::unique_ptr<TalvoPc> pc_;
    std::optional<KeyRule> key_;
    std::optional<ChipSound> sound_;
    ChipSound::Sink sink_;
    bool sound_refused_ = false;
    bool sound_finished_ = false;
};

} // namespace host::talvo
