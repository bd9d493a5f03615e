// How idle machine time passes in real time. The machine tells its pacer
// each time it is about to run idle up to a machine time; the pacer returns
// once that time is due. A steady clock paces silent runs; an audio device
// that pulls samples can take its place.
#pragma once

#include <chrono>

#include "machine/core/clock.h"

namespace host::talvo {

class Pacer {
public:
    virtual ~Pacer() = default;
    // Machine time 0 is now.
    virtual void start() = 0;
    // Returns once machine time t is due.
    virtual void wait_until(machine::Units t) = 0;
    // The run moved from machine time `from` to `to` (a seek): `to` is due now.
    virtual void moved(machine::Units from, machine::Units to) = 0;
    // Real time goes on without the machine's until resume.
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// Machine time against the host's steady clock, speedup times as fast
// (1: real time; more only for tests, see talvo's README).
class SteadyClockPacer : public Pacer {
public:
    explicit SteadyClockPacer(unsigned speedup = 1) : speedup_(speedup ? speedup : 1) {}
    void start() override;
    void wait_until(machine::Units t) override;
    void moved(machine::Units from, machine::Units to) override;
    void pause() override;
    void resume() override;

private:
    unsigned speedup_;
    std::chrono::steady_clock::time_point origin_{};
    std::chrono::steady_clock::time_point paused_at_{};
};

// The real time at which machine time t falls, from an origin.
std::chrono::steady_clock::time_point real_time_of(std::chrono::steady_clock::time_point origin,
                                                   machine::Units t);

} // namespace host::talvo
