// The sound card as talvo's clock. The machine runs ahead of what the
// device plays by about 200 ms: at each stretch of idle time the card's
// samples up to there are rendered, resampled to the device's rate and
// queued, and the machine goes on once the queue is down to the latency.
// A machine under full load may keep talvo off the processor for tens of
// milliseconds; the queue outlasts that, and what the user does is still
// heard at once: a seek drops the queued sound, a new volume is applied to
// what is queued.
// Machine time thus follows the device's own sample clock, with no drift
// against it; an idle machine keeps the queue from running dry. Should the
// device stop taking samples, the steady clock takes over, silently.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "host/talvo/chip_sound.h"
#include "host/talvo/pacing.h"
#include "host/talvo/seek.h"

namespace host::talvo {

inline constexpr std::uint32_t AUDIO_LATENCY_MS = 200;

class AudioPacer : public Pacer {
public:
    // The default sound device, playing a chip of this kind; null with the
    // reason in why when there is none.
    // Later trouble with the device is reported on err.
    static std::unique_ptr<AudioPacer> open(machine::OplKind kind, std::FILE* err,
                                            std::string& why);
    ~AudioPacer() override;
    AudioPacer(const AudioPacer&) = delete;
    AudioPacer& operator=(const AudioPacer&) = delete;

    // The write listener.
    void write(const machine::OplRegisterWrite& w) { sound_.write(w); }

    // A new run: machine time 0 is now, and the chip starts afresh (one
    // device plays a whole playlist).
    void start() override;
    void wait_until(machine::Units t) override;
    void moved(machine::Units from, machine::Units to) override;
    // A seek the user asked for: the sound queued from before it is not
    // heard, and the new one starts once a latency's worth of it is made.
    // (A song repeated plays its queued end out.)
    void drop_queued();
    void pause() override;
    void resume() override;
    // The chip's sound, for a Seeker to load snapshots into; while the
    // seeker's run moves, its silent stretch is made without waiting.
    ChipSound& sound() { return sound_; }
    void set_seeker(Seeker* seeker) { seeker_ = seeker; }
    // Samples are scaled by this on their way to the device (the volume),
    // those already queued too.
    void set_gain(double factor);
    // Times the device found nothing queued while playing: the machine
    // was too slow.
    std::uint64_t underruns() const { return underruns_; }
    // Queues the sound up to the end of the run (the program's last writes
    // included) and lets it play out.
    void finish(machine::Units end);

    // Frames queued and not yet taken by the device.
    std::uint32_t queued_frames() const;
    // The same as machine time: how far what is made runs ahead of what is heard.
    machine::Units queued_units() const;

private:
    AudioPacer(SDL_AudioDeviceID device, std::uint32_t rate_hz, std::uint32_t buffer_frames,
               machine::OplKind kind, std::FILE* err);

    bool queue(const std::int16_t* stereo, std::size_t frames);
    bool queue_scaled(const std::int16_t* stereo, std::size_t frames);
    bool drain_to(std::uint32_t low_water);
    // Falls back to the steady clock from machine time t on.
    void lose_device(machine::Units t);

    SDL_AudioDeviceID device_;
    std::uint32_t rate_hz_;
    machine::OplKind kind_;
    // The queue is let down to this many frames before the machine goes on.
    std::uint32_t low_water_frames_;
    ChipSound sound_;
    std::FILE* err_;
    bool playing_ = false;
    bool paused_ = false;
    Seeker* seeker_ = nullptr;
    double gain_ = 1.0;
    std::uint64_t underruns_ = 0;
    std::vector<std::int16_t> scaled_;
    // The newest samples queued, unscaled, as many as the queue can hold,
    // for a new volume to be applied to those not yet played.
    std::vector<std::int16_t> recent_;
    bool lost_ = false;
    std::chrono::steady_clock::time_point lost_origin_{};
    std::chrono::steady_clock::time_point paused_at_{};
};

} // namespace host::talvo
