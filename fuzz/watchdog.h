// A hang is a finding: the watchdog stops a run whose machine time goes past
// a limit that a program ending as it should never reaches. It counts machine
// time, not wall time, so a song of long silent delays is no hang while the
// clock moves; a loop that stops the clock is left to libFuzzer's -timeout.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "machine/core/clock.h"

namespace fuzz {

class MachineWatchdog {
public:
    explicit MachineWatchdog(const char* target) : target_(target) {}

    void set_limit(machine::Units limit_units) { limit_units_ = limit_units; }
    machine::Units limit() const { return limit_units_; }

    void check(machine::Units now) const {
        if (now <= limit_units_) return;
        std::fprintf(stderr, "%s: hang: the program still runs at machine time %llu, past %llu\n",
                     target_, static_cast<unsigned long long>(now),
                     static_cast<unsigned long long>(limit_units_));
        std::abort();
    }

private:
    const char* target_;
    machine::Units limit_units_ = ~machine::Units{0};
};

} // namespace fuzz
