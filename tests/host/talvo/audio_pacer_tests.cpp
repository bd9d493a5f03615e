// The sound card as talvo's clock, on SDL's dummy driver (a device that
// takes samples at its rate and plays them nowhere): a queue let run dry
// while the device plays is an underrun, a pause is not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "host/talvo/audio_pacer.h"

namespace host::talvo {
namespace {

constexpr machine::Units MS = machine::PIT_INPUT_HZ / 1000;

TEST(AudioPacer, AQueueRunDryIsAnUnderrunAPauseIsNot) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    auto pacer = AudioPacer::open(machine::OplKind::opl3, nullptr, why);
    if (!pacer) GTEST_SKIP() << "no dummy sound device: " << why;
    pacer->start();
    machine::Units t = 0;
    // Enough sound queued for the device to start, and kept in step.
    for (int i = 0; i < 20; ++i) pacer->wait_until(t += 20 * MS);
    // (A busy machine may have starved it already; only what follows counts.)
    const std::uint64_t before = pacer->underruns();
    // Paused, the device takes nothing, however long.
    pacer->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pacer->resume();
    pacer->wait_until(t += 20 * MS);
    EXPECT_EQ(pacer->underruns(), before);
    // The machine away for longer than the queue lasts: one underrun.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pacer->wait_until(t += 20 * MS);
    EXPECT_EQ(pacer->underruns(), before + 1);
}

} // namespace
} // namespace host::talvo
