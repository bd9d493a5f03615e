// Seeking in a run: snapshots of the whole run (the PC, the program and the
// chip's sound) at even steps of machine time, and the move of a playing run
// to any time by loading the last snapshot before it and making the sound up
// to it silently. What is heard after a seek is sample for sample what an
// unbroken run gives from that time on.
//
// The silent run that measures the song takes the PC's snapshots and logs
// the card's writes; it makes no sound, so a song starts at once. The chip's
// synthesis state of each snapshot comes from that log afterwards (the
// sound is a function of the writes and their times alone), a little at a
// time while the song plays, or at once when a seek needs it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/talvo/chip_sound.h"
#include "host/talvo/session.h"
#include "host/talvo/talvo_pc.h"
#include "machine/core/clock.h"

namespace host::talvo {

// One a second: a seek runs forward less than a second of song, a few
// milliseconds, and a 30-minute song keeps 1800 of them.
inline constexpr machine::Units SNAPSHOT_INTERVAL_UNITS = machine::PIT_INPUT_HZ;
// The chip frames kept before the first snapshot, which has none before it
// to start from: more than a resampler reaches at its lowest rate.
inline constexpr std::size_t LEAD_IN_FRAMES = 1024;

struct RunSnapshot {
    machine::Units units = 0; // the machine time it was taken at
    PcSnapshot pc;
    // The chip's synthesis then: none until made from the write log.
    std::optional<ChipSound::State> sound;
    std::size_t writes_before = 0; // writes of the log made before it
};

class SeekIndex {
public:
    // The song's measure (one silent run on a PC of its own, the key as the
    // rule has it), taking a snapshot at the first wait for the key and at
    // every interval, with the card's writes logged.
    static SeekIndex measure(const RunOptions& options, const KeyRule& key,
                             machine::Units interval = SNAPSHOT_INTERVAL_UNITS);

    // The last snapshot taken at or before t, else the first, its sound made
    // first if need be; null when the run never waited for its key (a song
    // that did not load).
    const RunSnapshot* before(machine::Units t);

    // Makes the sound of snapshots in order for about the time given; true
    // once every snapshot has its sound (the write log is then let go).
    bool make_sound_for(std::chrono::steady_clock::duration budget);
    bool sound_complete() const { return made_ == snapshots_.size(); }
    // Whether before(t) costs no synthesis: its snapshot has its sound.
    bool sound_ready(machine::Units t) const;

    std::size_t count() const { return snapshots_.size(); }
    // Memory held by the snapshots and the write log, near enough.
    std::size_t bytes() const;
    // Machine time of the song's end in the measuring run, if it came.
    std::optional<machine::Units> song_end_units() const { return song_end_units_; }
    // Machine time at which the measuring run got its key.
    machine::Units end_units() const { return end_units_; }
private:
    // The sound of snapshots up to and including index last.
    void make_sound_to(std::size_t last);
    // The index of the last snapshot at or before t, else 0.
    std::size_t index_before(machine::Units t) const;
    // Where the maker's sound goes: nowhere, but for the newest
    // LEAD_IN_FRAMES before the first snapshot, which it keeps.
    ChipSound::Sink maker_sink();

    std::vector<RunSnapshot> snapshots_;
    std::optional<machine::Units> song_end_units_;
    machine::Units end_units_ = 0;
    // The synthesis that makes the snapshots' sound from the log.
    std::vector<machine::OplRegisterWrite> writes_;
    std::optional<ChipSound> maker_;
    std::size_t made_ = 0;      // snapshots with their sound
    std::vector<std::int16_t> lead_in_; // the first snapshot's, while it is made
    std::size_t writes_fed_ = 0; // writes of the log the maker has had
    machine::Units maker_units_ = 0; // how far the maker has made its sound
};

// Moves a running PC about in its song. The PC's key rule calls
// on_key_check first; the sound is rendered through render_settled.
class Seeker {
public:
    Seeker(TalvoPc& pc, ChipSound& sound, SeekIndex& index)
        : pc_(pc), sound_(sound), index_(index) {}

    // A move to machine time t (kept within the index), made at the next
    // key check in the wait for the key.
    void want(machine::Units t);
    bool pending() const { return wanted_.has_value(); }
    // In the key check: loads the snapshot when a move is wanted and the
    // PC is at a snapshot point. True when it did; the machine's time is
    // then the snapshot's, and the sound up to the wanted time is silent.
    bool on_key_check();
    // The time the run is moving to, while its sound is still silent; else
    // none. A real-time host does not wait for machine time before it.
    std::optional<machine::Units> silent_until() const;
    // Where the last move went: the wanted time, or the snapshot's when
    // that is later (a move before the first wait for the key).
    machine::Units moved_to() const { return silent_until_; }
    // The sound settled by t, the silent stretch dropped.
    bool render_settled(machine::Units t, const ChipSound::Sink& sink);

private:
    TalvoPc& pc_;
    ChipSound& sound_;
    SeekIndex& index_;
    std::optional<machine::Units> wanted_;
    machine::Units silent_until_ = 0;
};

} // namespace host::talvo
