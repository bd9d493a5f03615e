// PLOM on its PC for one fuzz input: a fixed key script typed as plom-render
// types it, and a watchdog on the machine time the program's drawing takes, both through
// the runner's host turns.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/plom/key_script.h"
#include "host/plom/plom_pc.h"

namespace fuzz {

struct PlomScript {
    std::vector<host::plom::ScriptStep> steps;
    // Machine time a run of this script may take at most.
    machine::Units limit_units = 0;
};

// Parses a plom-render key script (bursts only); the time limit allows a
// whole page drawn twice for every burst, and once more at the start.
PlomScript plom_script(std::string_view keys);

// Runs the program once; its exit status (0 or 1, else the run aborts).
int run_plom(const char* target, const host::plom::RunOptions& options, const PlomScript& script);

} // namespace fuzz
