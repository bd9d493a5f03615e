/*
 * Builds an index of snapshots from one silent run, fills in their sound later from the logged
 * card writes, and moves a playing run by loading one of them. The measuring run records each
 * snapshot with the length of the log at that moment. A single synthesizer then goes through the
 * log in order, so snapshots get their sound strictly from first to last. A seek picks a snapshot
 * early enough for the resampler, loads PC and sound together, and drops what is rendered up to
 * the wanted time.
 */
#include "host/talvo/seek.h"

#include <algorithm>

namespace host::talvo {

namespace {

// A deque's own allocations (its map and first node) in the C++ library
// we build with, beside the writes it queues.
constexpr std::size_t DEQUE_OVERHEAD_BYTES = 64 + 512;
constexpr std::size_t PENDING_WRITE_BYTES = 16;
// The work between snapshots goes in slices this long, so that it stops
// near its budget even where a snapshot's second of synthesis takes longer
// than the sound device's queue lasts (a slow or loaded machine).
constexpr machine::Units SOUND_SLICE_UNITS = machine::PIT_INPUT_HZ / 64;

std::optional<machine::OplKind> sound_kind(const RunOptions& options) {
    switch (options.chip) {
    case ChipChoice::opl2: return machine::OplKind::opl2;
    case ChipChoice::opl3: return machine::OplKind::opl3;
    case ChipChoice::none: break;
    }
    return std::nullopt;
}

} // namespace

SeekIndex SeekIndex::measure(const RunOptions& options, const KeyRule& key,
                             machine::Units interval) {
    SeekIndex index;
    MeasureOptions measuring;
    measuring.writes.push_back(
        [&index](const machine::OplRegisterWrite& w) { index.writes_.push_back(w); });
    machine::Units next = 0;
    // A snapshot is taken at the first usable key check at or after next, so the spacing is at
    // least the interval, not a fixed grid. With an interval of 1000 and checks at 0, 990 and
    // 1010, snapshots fall at 0 and 1010, and the next is due from 2010.
    measuring.on_turn = [&](TalvoPc& pc, machine::HostTurn turn, machine::Units t) {
        if (turn != machine::HostTurn::key_check || !pc.at_snapshot_point() || t < next) return;
        index.snapshots_.push_back({t, pc.save(), std::nullopt, index.writes_.size()});
        next = t + interval;
    };
    const SongMeasure measure = measure_song(options, key, measuring);
    index.song_end_units_ = measure.song_end_units;
    index.end_units_ = measure.run_end_units;
    // The log goes as far as the last snapshot needs.
    index.writes_.resize(index.snapshots_.empty() ? 0 : index.snapshots_.back().writes_before);
    index.writes_.shrink_to_fit();
    index.maker_.emplace(sound_kind(options), 0);
    return index;
}

// The choice rests on made_ when the sink is asked for, so it is fetched anew for each render.
// While the first snapshot is in the making, lead_in_ is trimmed to its newest 1024 frames, which
// are 2048 samples in stereo.
ChipSound::Sink SeekIndex::maker_sink() {
    if (made_ > 0) return [](const std::int16_t*, std::size_t) { return true; };
    return [this](const std::int16_t* stereo, std::size_t frames) {
        lead_in_.insert(lead_in_.end(), stereo, stereo + 2 * frames);
        if (lead_in_.size() > 2 * LEAD_IN_FRAMES)
            lead_in_.erase(lead_in_.begin(),
                           lead_in_.end() - static_cast<std::ptrdiff_t>(2 * LEAD_IN_FRAMES));
        return true;
    };
}

// Picks up wherever the maker stands, even partway to a snapshot, since writes_fed_ and
// maker_units_ outlast the call. Once all sound is made the loop no longer runs, so later calls do
// not touch the maker that was let go.
void SeekIndex::make_sound_to(std::size_t last) {
    for (; made_ <= last && made_ < snapshots_.size(); ++made_) {
        RunSnapshot& s = snapshots_[made_];
        for (; writes_fed_ < s.writes_before; ++writes_fed_) maker_->write(writes_[writes_fed_]);
        maker_->render_settled(s.units, maker_sink());
        maker_units_ = s.units;
        s.sound = maker_->state();
        if (made_ == 0) s.sound->lead_in = std::move(lead_in_);
    }
    if (sound_complete()) {
        writes_ = {};
        maker_.reset();
    }
}

bool SeekIndex::make_sound_for(std::chrono::steady_clock::duration budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    // The clock is read only between slices, so a call can overrun its budget by the work of one
    // slice. A gap of one second takes about 64 slices.
    while (!sound_complete() && std::chrono::steady_clock::now() < until) {
        const RunSnapshot& s = snapshots_[made_];
        const machine::Units to = std::min(s.units, maker_units_ + SOUND_SLICE_UNITS);
        // Only writes before the slice's end: the rest land in later samples.
        for (; writes_fed_ < s.writes_before && writes_[writes_fed_].units < to; ++writes_fed_)
            maker_->write(writes_[writes_fed_]);
        maker_->render_settled(to, maker_sink());
        maker_units_ = to;
        // The loop above leaves out writes stamped exactly at the snapshot's time; this call feeds
        // those that writes_before counts, then stores the state and advances made_.
        if (to == s.units) make_sound_to(made_);
    }
    return sound_complete();
}

// Finds the first snapshot later than t and steps back one. With snapshots at 50, 100 and 200, t =
// 150 gives index 1, t = 200 gives 2, and t = 20 gives 0, although that snapshot is later than t.
std::size_t SeekIndex::index_before(machine::Units t) const {
    auto after = std::upper_bound(snapshots_.begin(), snapshots_.end(), t,
                                  [](machine::Units u, const RunSnapshot& s) { return u < s.units; });
    return static_cast<std::size_t>(after == snapshots_.begin() ? 0
                                                                : after - 1 - snapshots_.begin());
}

const RunSnapshot* SeekIndex::before(machine::Units t) {
    if (snapshots_.empty()) return nullptr;
    const std::size_t index = index_before(t);
    make_sound_to(index);
    return &snapshots_[index];
}

bool SeekIndex::sound_ready(machine::Units t) const {
    return snapshots_.empty() || index_before(t) < made_;
}

std::size_t SeekIndex::bytes() const {
    std::size_t total = snapshots_.capacity() * sizeof(RunSnapshot) +
                        writes_.capacity() * sizeof(machine::OplRegisterWrite);
    for (const RunSnapshot& s : snapshots_)
        if (s.sound) {
            if (s.sound->stream)
                total += DEQUE_OVERHEAD_BYTES + s.sound->stream->pending_writes() * PENDING_WRITE_BYTES;
            total += s.sound->lead_in.capacity() * sizeof(std::int16_t);
        }
    return total;
}

// A second call before the next key check replaces the first wish.
void Seeker::want(machine::Units t) { wanted_ = std::min(t, index_.end_units()); }

bool Seeker::on_key_check() {
    if (!wanted_ || !pc_.at_snapshot_point()) return false;
    // Far enough before the wanted time for the resampler to be exact by then.
    const machine::Units reach = sound_.reach_units();
    // A wanted time below the reach becomes 0 here instead of going under it. With 1000 wanted and
    // a reach of 300, the snapshot is the last one at or before 700.
    const RunSnapshot* snapshot = index_.before(*wanted_ > reach ? *wanted_ - reach : 0);
    if (snapshot == nullptr) {
        wanted_.reset();
        return false;
    }
    // The PC is loaded before the sound, so when it refuses, the sound keeps its state and the
    // move is dropped, not retried.
    if (!pc_.load(snapshot->pc)) {
        wanted_.reset();
        return false;
    }
    sound_.load_state(*snapshot->sound);
    silent_until_ = std::max(*wanted_, snapshot->units);
    wanted_.reset();
    return true;
}

std::optional<machine::Units> Seeker::silent_until() const {
    if (pc_.machine().now() >= silent_until_) return std::nullopt;
    return silent_until_;
}

// A call that crosses the end of the silent stretch is split there. With silence until 1000, a
// call for 900 is dropped whole; one for 1100 first drops what is left up to 1000, then gives the
// rest to the sink. Before any move silent_until_ is 0, so nothing after time 0 is dropped.
bool Seeker::render_settled(machine::Units t, const ChipSound::Sink& sink) {
    if (t <= silent_until_) return sound_.render_settled(t, [](const std::int16_t*, std::size_t) {
        return true;
    });
    if (sound_.chip_frames() < silent_until_ / machine::OPL_SAMPLE_UNITS)
        sound_.render_settled(silent_until_, [](const std::int16_t*, std::size_t) { return true; });
    return sound_.render_settled(t, sink);
}

} // namespace host::talvo
