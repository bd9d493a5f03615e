// How fast talvo seeks: the snapshots a 30-minute synthetic song keeps (how
// many, how large, how long the silent run that takes them lasts and the
// work of making their sound), then
// 100 moves to random times of the song in a run that plays it (sound
// resampled to 48000 Hz as for a device), each timed from the key to the
// first sample of the new place.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/talvo/synthetic_song.h"
#include "host/common/cli.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/talvo_pc.h"
#include "host/talvo/seek.h"

namespace fs = std::filesystem;

namespace {

constexpr char USAGE[] =
    "usage: talvo-seek-bench\n"
    "Prints the snapshots talvo keeps of a 30-minute synthetic song (count, memory,\n"
    "the time the silent run that takes them lasts) and the time from the key to\n"
    "the new sound of 100 seeks to random points of the song.\n";

// Seconds of note steps for 30 minutes of machine time: every event costs
// an interrupt more (600 of them make 1024.5 s).
constexpr int SONG_STEP_SECONDS = 1054;
constexpr int SEEKS = 100;
constexpr std::uint32_t DEVICE_RATE_HZ = 48000;

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The stream is a temporary, so the file is written out and closed when the statement ends, before
// the PC opens it.
void write_file(const fs::path& path, const benchtalvo::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Sorts its own copy and takes the value at the rank rounded down: of 100 values, 0.95 gives index
// 94 and 1.0 the largest. v must not be empty, or size() - 1 wraps around.
double at_fraction(std::vector<double> v, double f) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(f * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "talvo-seek-bench", USAGE, stdout, stderr))
        return *code;
    const fs::path dir = fs::temp_directory_path() / ("talvo-seek-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_file(dir / "long.ims", benchtalvo::long_song(SONG_STEP_SECONDS).bytes);
    write_file(dir / "long.bnk", benchtalvo::bank());
    // The measuring run and the playing run share these options, so the snapshots fit the machine
    // that is moved to them.
    const host::talvo::RunOptions options{host::talvo::ChipChoice::opl3, host::talvo::DEFAULT_PORT,
                                          {(dir / "long.ims").string(), (dir / "long.bnk").string()}};

    const auto measure_start = Clock::now();
    host::talvo::SeekIndex index = host::talvo::SeekIndex::measure(options, host::talvo::KeyRule{std::nullopt, 2.0});
    const auto measured = Clock::now();
    // Read before the sound is made, because the report sets this size beside the size of the
    // finished index.
    const std::size_t log_bytes = index.bytes();
    index.make_sound_for(std::chrono::hours(1));
    const double measure_ms = ms_between(measure_start, measured);
    const double sound_ms = ms_between(measured, Clock::now());
    const double run_seconds = static_cast<double>(index.end_units()) / machine::PIT_INPUT_HZ;
    std::printf("talvo-seek-bench: a %.0f-second synthetic song, OPL3 at 388h\n", run_seconds);
    std::printf("  snapshots: %zu, one a second, %.1f MB in all (%.1f KB each)\n", index.count(),
                static_cast<double>(index.bytes()) / (1024.0 * 1024.0),
                static_cast<double>(index.bytes()) / 1024.0 / static_cast<double>(index.count()));
    std::printf("  the silent run that measures the song and takes them: %.0f ms; their sound,\n"
                "  made from its write log while the song plays: %.0f ms of work (%.1f MB\n"
                "  held before, the PC's snapshots and the log)\n",
                measure_ms, sound_ms, static_cast<double>(log_bytes) / (1024.0 * 1024.0));

    host::talvo::TalvoPc pc(options);
    host::talvo::ChipSound sound(machine::OplKind::opl3, DEVICE_RATE_HZ);
    // Feeds the PC's register writes to the synthesis. The listener holds a reference, so sound
    // has to last as long as pc runs.
    pc.add_write_listener([&sound](const machine::OplRegisterWrite& w) { sound.write(w); });
    host::talvo::Seeker seeker(pc, sound, index);
    // A fixed seed gives the same row of random numbers in every run, so figures can be compared.
    std::mt19937_64 random(24);
    // Both ends of the distribution are included, hence the - 1 to stay before the song's end.
    std::uniform_int_distribution<machine::Units> anywhere(0, index.end_units() - 1);
    std::vector<double> latencies_ms, forward_ms, backward_ms;
    // Set while a seek waits for its first sound. The turn function sets it and the device clears
    // it, so one seek at a time is timed.
    std::optional<Clock::time_point> pressed;
    bool backward = false;
    std::uint64_t frames_heard = 0;
    // The first block to arrive after a key press ends the timing. Later blocks only add to the
    // frame count.
    const host::talvo::ChipSound::Sink device = [&](const std::int16_t*, std::size_t frames) {
        frames_heard += frames;
        if (pressed) {
            const double ms = ms_between(*pressed, Clock::now());
            latencies_ms.push_back(ms);
            (backward ? backward_ms : forward_ms).push_back(ms);
            pressed.reset();
        }
        return true;
    };
    pc.set_turns(
        [&](machine::Units t) {
            // True once the hundredth latency is in, false on every turn before that.
            if (latencies_ms.size() >= SEEKS) return true;
            // A new seek waits until the last one has been heard and nothing is pending; otherwise
            // its start time would be overwritten. A target equal to the present time counts as
            // forward.
            if (!pressed && !seeker.pending()) {
                const machine::Units to = anywhere(random);
                backward = to < t;
                // The clock is read before want, so the seeker's whole work falls within the
                // latency.
                pressed = Clock::now();
                seeker.want(to);
            }
            // Called on every turn, also on the one that has just asked for a seek.
            seeker.on_key_check();
            return false;
        },
        [&](machine::Units t) { seeker.render_settled(t, device); });
    pc.run();
    // Removed before the count is checked, so a run that ended early leaves no files behind.
    fs::remove_all(dir);
    // Too few seeks would make the percentiles misleading, and with none at all at_fraction would
    // have no value to take.
    if (latencies_ms.size() < SEEKS) {
        std::fprintf(stderr, "talvo-seek-bench: the run ended after %zu seeks\n",
                     latencies_ms.size());
        return 1;
    }
    std::printf("  %d seeks, key to new sound: median %.2f ms, 95th percentile %.2f ms, "
                "worst %.2f ms\n",
                SEEKS, at_fraction(latencies_ms, 0.5), at_fraction(latencies_ms, 0.95),
                at_fraction(latencies_ms, 1.0));
    // The targets are random, so one direction may have no seeks, and at_fraction needs at least
    // one value.
    if (!forward_ms.empty() && !backward_ms.empty())
        std::printf("  forward (%zu): median %.2f ms, worst %.2f ms; backward (%zu): median "
                    "%.2f ms, worst %.2f ms\n",
                    forward_ms.size(), at_fraction(forward_ms, 0.5), at_fraction(forward_ms, 1.0),
                    backward_ms.size(), at_fraction(backward_ms, 0.5),
                    at_fraction(backward_ms, 1.0));
    return 0;
}
