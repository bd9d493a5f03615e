// TALVO on its PC with an OPL3 card: a song and a bank, played headless for
// a short machine time, then the key that ends the program.
//   [2-byte length][the IMS song][the BNK bank]
// The key comes when the song has stopped, or at the budget below, whichever
// is first; a program that does not end soon after is a hang.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/watchdog.h"
#include "host/talvo/talvo_pc.h"

namespace {

using machine::Units;

// Two seconds: at the fastest tempo the timer interrupts some 3000 times,
// more events than a fuzz input holds; the slowest still reaches its first
// events (the player waits ten ticks of 18.2 Hz before the first).
constexpr Units BUDGET_UNITS = 2 * machine::PIT_INPUT_HZ;
// The key is seen at the next idle wait, at most one timer period
// (65536 units) on; shutting down costs a few hundred port accesses.
constexpr Units KEY_TO_END_UNITS = 2 * 65536;
// How often the watchdog looks while the program runs without waiting.
constexpr machine::Units BUSY_TURN_UNITS = 4096;

// Played, damaged song, not enough memory: both files are always there.
const int EXIT_CODES[] = {0, 29, 27};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputParts parts(data, size);
    const auto song_path = fuzz::write_scratch_file("SONG.IMS", parts.next());
    const auto bank_path = fuzz::write_scratch_file("BANK.BNK", parts.rest());

    host::talvo::RunOptions options;
    options.files = {song_path.string(), bank_path.string()};
    host::talvo::TalvoPc pc(options);
    fuzz::MachineWatchdog watchdog("talvo-song");
    watchdog.set_limit(BUDGET_UNITS + KEY_TO_END_UNITS);
    pc.set_turns([&](Units t) {
        const auto end = pc.song_end_units();
        return t >= BUDGET_UNITS || (end && t >= *end);
    });
    watchdog.watch(pc.machine(), BUSY_TURN_UNITS);

    const int code = pc.run();
    watchdog.check(pc.machine().now());
    bool known = false;
    for (int c : EXIT_CODES) known = known || code == c;
    if (!known || pc.machine().dos().open_file_count() != 0) {
        std::fprintf(stderr, "talvo-song: exit code %d, %zu files left open\n", code,
                     pc.machine().dos().open_file_count());
        std::abort();
    }
    return 0;
}
