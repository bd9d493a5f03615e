#include "host/talvo/pacing.h"

#include <thread>

namespace host::talvo {

std::chrono::steady_clock::time_point real_time_of(std::chrono::steady_clock::time_point origin,
                                                   machine::Units t) {
    // Whole seconds and the remainder apart, so that long runs cannot overflow.
    const machine::Units seconds = t / machine::PIT_INPUT_HZ;
    const machine::Units rest = t % machine::PIT_INPUT_HZ;
    return origin + std::chrono::seconds(seconds) +
           std::chrono::nanoseconds(rest * 1'000'000'000ull / machine::PIT_INPUT_HZ);
}

void SteadyClockPacer::start() { origin_ = std::chrono::steady_clock::now(); }

void SteadyClockPacer::wait_until(machine::Units t) {
    std::this_thread::sleep_until(real_time_of(origin_, t / speedup_));
}

void SteadyClockPacer::moved(machine::Units from, machine::Units to) {
    const std::chrono::steady_clock::time_point zero{};
    origin_ += real_time_of(zero, from / speedup_) - real_time_of(zero, to / speedup_);
}

void SteadyClockPacer::pause() { paused_at_ = std::chrono::steady_clock::now(); }

void SteadyClockPacer::resume() { origin_ += std::chrono::steady_clock::now() - paused_at_; }

} // namespace host::talvo
