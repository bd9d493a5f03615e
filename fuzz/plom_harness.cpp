#include "fuzz/plom_harness.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/watchdog.h"
#include "machine/video/vga.h"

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

// The VGA's ports as the program sees them, the watchdog looking on.
class WatchedPorts final : public machine::PortDevice {
public:
    WatchedPorts(machine::PortDevice& device, const MachineWatchdog& watchdog)
        : device_(device), watchdog_(watchdog) {}
    std::uint8_t in8(std::uint16_t port, machine::Units t) override {
        watchdog_.check(t);
        return device_.in8(port, t);
    }
    void out8(std::uint16_t port, std::uint8_t value, machine::Units t) override {
        watchdog_.check(t);
        device_.out8(port, value, t);
    }
    std::uint16_t in16(std::uint16_t port, machine::Units t) override {
        watchdog_.check(t);
        return device_.in16(port, t);
    }
    void out16(std::uint16_t port, std::uint16_t value, machine::Units t) override {
        watchdog_.check(t);
        device_.out16(port, value, t);
    }

private:
    machine::PortDevice& device_;
    const MachineWatchdog& watchdog_;
};

} // namespace

PlomScript plom_script(std::string_view keys) {
    std::string error;
    auto steps = host::plom::parse_key_script(keys, error);
    if (!steps) {
        std::fprintf(stderr, "fuzz: bad key script: %s\n", error.c_str());
        std::abort();
    }
    return {*steps, (2 * steps->size() + 1) * PAGE_LIMIT_UNITS};
}

int run_plom(const char* target, const host::plom::RunOptions& options, const PlomScript& script) {
    host::plom::PlomPc pc(options);
    MachineWatchdog watchdog(target);
    watchdog.set_limit(script.limit_units);
    WatchedPorts ports(pc.vga, watchdog);
    pc.machine.attach_ports(machine::VGA_GC_INDEX_PORT, machine::VGA_GC_DATA_PORT, &ports);

    std::size_t next = 0;
    int waits_after_script = 0;
    pc.keyboard.on_wait_for_key = [&] {
        watchdog.check(pc.machine.now());
        if (next < script.steps.size()) {
            for (std::uint16_t key : script.steps[next].keystrokes) pc.keyboard.push_keystroke(key);
            ++next;
        } else if (++waits_after_script > WAITS_AFTER_SCRIPT) {
            std::fprintf(stderr, "%s: hang: the program reads keys on after Esc\n", target);
            std::abort();
        }
    };
    const int status = pc.run();
    watchdog.check(pc.machine.now());
    if ((status != 0 && status != 1) || pc.machine.dos().open_file_count() != 0) {
        std::fprintf(stderr, "%s: exit status %d, %zu files left open\n", target, status,
                     pc.machine.dos().open_file_count());
        std::abort();
    }
    return status;
}

} // namespace fuzz
