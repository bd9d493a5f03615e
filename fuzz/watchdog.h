// A hang is a finding: the watchdog stops a run whose machine time goes past
// a limit that a program ending as it should never reaches. It counts machine
// time, not wall time, so a song of long silent delays is no hang while the
// clock moves; a loop that stops the clock is left to libFuzzer's -timeout.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "machine/core/machine.h"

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

    // Looks at every host turn of the machine's run (busy turns every
    // interval units, key checks and waits, idle runs), then passes the turn
    // on to the hook the PC set.
    void watch(machine::Machine& m, machine::Units interval_units) {
        m.hooks().turn = [this, inner = m.hooks().turn](machine::HostTurn turn, machine::Units t) {
            check(t);
            if (inner) inner(turn, t);
        };
        m.set_busy_turn_interval(interval_units);
    }

private:
    const char* target_;
    machine::Units limit_units_ = ~machine::Units{0};
};

} // namespace fuzz
