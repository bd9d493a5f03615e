#include "fuzz/plom_harness.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/watchdog.h"

namespace fuzz {

namespace {

// Machine time is the program's port accesses: a redraw of the sample text
// takes some 1,600 units (the glyphs go to display memory in blocks, the
// graphics controller set once a block); a page of 28 rows of 80 glyphs,
// each set up alone, stays far below this.
constexpr machine::Units PAGE_LIMIT_UNITS = 100'000;
// Key reads after the script is used up: each gets Esc, so the first ends
// the program; a few more allow for keys read while quitting.
constexpr int WAITS_AFTER_SCRIPT = 4;
// How often the watchdog looks while the program draws.
constexpr machine::Units BUSY_TURN_UNITS = 1024;

} // namespace

PlomScript plom_script(std::string_view keys) {
    auto steps = host::plom::parse_key_script(keys);
    if (!steps.ok()) {
        std::fprintf(stderr, "fuzz: bad key script: %s\n", steps.error().c_str());
        std::abort();
    }
    return {steps.value(), (2 * steps.value().size() + 1) * PAGE_LIMIT_UNITS};
}

int run_plom(const char* target, const host::plom::RunOptions& options, const PlomScript& script) {
    host::plom::PlomPc pc(options);
    std::size_t next = 0;
    int waits_after_script = 0;
    pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
        if (turn != machine::HostTurn::key_wait) return;
        if (next < script.steps.size()) {
            for (std::uint16_t key : script.steps[next].keystrokes) pc.keyboard.push_keystroke(key);
            ++next;
        } else if (++waits_after_script > WAITS_AFTER_SCRIPT) {
            std::fprintf(stderr, "%s: hang: the program reads keys on after Esc\n", target);
            std::abort();
        }
    });
    MachineWatchdog watchdog(target);
    watchdog.set_limit(script.limit_units);
    watchdog.watch(pc.machine(), BUSY_TURN_UNITS);

    const int status = pc.run();
    watchdog.check(pc.machine().now());
    if ((status != 0 && status != 1) || pc.machine().dos().open_file_count() != 0) {
        std::fprintf(stderr, "%s: exit status %d, %zu files left open\n", target, status,
                     pc.machine().dos().open_file_count());
        std::abort();
    }
    return status;
}

} // namespace fuzz
