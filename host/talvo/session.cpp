/*
 * Runs a song on a TalvoPc, for a measure or with its sound going to a sink. Both answer the PC's
 * key check from KeyRule::key_units and the song end noted so far. Register writes reach a
 * ChipSound through a listener, and idle turns render it up to the present. A session that makes
 * sound needs feed_sound before run and finish_sound after it; sound_refused_ carries a sink's
 * refusal across them.
 */
#include "host/talvo/session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace host::talvo {

namespace {

std::optional<machine::OplKind> kind_of(ChipChoice chip) {
    if (chip == ChipChoice::opl3) return machine::OplKind::opl3;
    if (chip == ChipChoice::opl2) return machine::OplKind::opl2;
    return std::nullopt;
}

} // namespace

machine::Units units_of_seconds(double seconds) {
    // The cap comes before the cast, so a huge value never reaches the integer conversion; 2.0
    // seconds give 2386364 units.
    if (seconds >= 3600.0) return ONE_HOUR_UNITS;
    return static_cast<machine::Units>(std::floor(seconds * machine::PIT_INPUT_HZ));
}

machine::Units KeyRule::key_units(std::optional<machine::Units> song_end) const {
    if (seconds) return units_of_seconds(*seconds);
    if (!song_end) return ONE_HOUR_UNITS;
    // A song that ends at 3599 s with a 2 s tail gets the key at 3600 s, not 3601.
    return std::min(*song_end + units_of_seconds(tail_seconds), ONE_HOUR_UNITS);
}

SongMeasure measure_song(const RunOptions& run, const KeyRule& key,
                         const MeasureOptions& options) {
    TalvoPc pc(run);
    std::optional<ChipSound> sound;
    SongMeasure measure;
    const ChipSound::Sink peak = [&measure](const std::int16_t* stereo, std::size_t frames) {
        // Two samples a frame, widened before abs so that -32768 counts as 32768.
        for (std::size_t i = 0; i < 2 * frames; ++i)
            measure.peak = std::max(measure.peak, std::abs(static_cast<std::int32_t>(stereo[i])));
        return true;
    };
    // Presence is tested, not the value: a rate of 0 still makes sound.
    if (options.peak_rate_hz) {
        sound.emplace(kind_of(run.chip), *options.peak_rate_hz);
        pc.add_write_listener([&sound](const machine::OplRegisterWrite& w) { sound->write(w); });
    }
    for (const TalvoPc::WriteListener& listener : options.writes) pc.add_write_listener(listener);
    TalvoPc::TurnObserver observe;
    if (options.on_turn)
        observe = [&pc, &options](machine::HostTurn turn, machine::Units t) {
            options.on_turn(pc, turn, t);
        };
    TalvoPc::IdleSink idle;
    if (sound) idle = [&sound, &peak](machine::Units t) { sound->render_settled(t, peak); };
    // Worked out anew at each key check, since the song end is empty until the song stops; without
    // fixed seconds the answer is the hour until then.
    pc.set_turns([&pc, &key](machine::Units t) { return t >= key.key_units(pc.song_end_units()); },
                 std::move(idle), std::move(observe));
    measure.exit_code = pc.run();
    measure.run_end_units = pc.machine().now();
    measure.song_end_units = pc.song_end_units();
    // Adds what sounds after the last idle turn, which the peak would otherwise miss.
    if (sound) sound->render_end(measure.run_end_units, peak);
    return measure;
}

TalvoSession::TalvoSession(const RunOptions& run, std::optional<KeyRule> key)
    : pc_(std::make_unique<TalvoPc>(run)), key_(key) {}

void TalvoSession::feed_sound(std::uint32_t rate_hz, ChipSound::Sink sink) {
    sound_.emplace(pc_->chip ? std::optional(pc_->chip->kind()) : std::nullopt, rate_hz);
    sink_ = std::move(sink);
    pc_->add_write_listener([this](const machine::OplRegisterWrite& w) { sound_->write(w); });
}

int TalvoSession::run(const RunHooks& hooks) {
    TalvoPc& pc = *pc_;
    for (const TalvoPc::WriteListener& listener : hooks.writes) pc.add_write_listener(listener);
    pc.runner.set_console([&hooks](const char* bytes, std::size_t size, std::uint8_t) {
        if (hooks.console) hooks.console(bytes, size);
    });
    // Idle time is where the sound is made as far as the machine has got,
    // before the host's own use of it (a pacer waits for that sound).
    // Idle turns with nothing to do cost nothing: the silent runs take many.
    TalvoPc::IdleSink idle;
    if (sound_ || hooks.idle)
        idle = [this, &hooks](machine::Units t) {
            // After a refusal the sink is not called again; the next key check reports a key, so
            // the program ends by its own path.
            if (sound_ && !sound_refused_) sound_refused_ = !sound_->render_settled(t, sink_);
            if (hooks.idle) hooks.idle(t);
        };
    pc.set_turns(
        [this, &pc, &hooks](machine::Units t) {
            if (sound_refused_) return true;
            if (hooks.key && hooks.key(t)) return true;
            return key_ && t >= key_->key_units(pc.song_end_units());
        },
        std::move(idle));
    const int code = pc.run();
    // The hooks are the caller's and may go before the PC does.
    pc.set_turns({});
    pc.runner.set_console({});
    return code;
}

bool TalvoSession::finish_sound() {
    // True without sound; a repeated call gives the first result and renders nothing more.
    if (!sound_ || sound_finished_) return !sound_refused_;
    sound_finished_ = true;
    if (!sound_refused_) sound_refused_ = !sound_->render_end(end_units(), sink_);
    return !sound_refused_;
}

} // namespace host::talvo
