// The card's sound for a host: register writes in at their machine times,
// 16-bit stereo out at the chip's own rate or resampled to a device's or a
// file's, in blocks, up to a machine time. Without a card it is silence of
// the same length, so a run's sound always covers the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/common/resampler.h"
#include "machine/core/clock.h"
#include "machine/opl/opl_chip.h"
#include "machine/opl/opl_stream.h"

namespace host::talvo {

// The chip makes 1193182 / 24 = 49715.92 samples a second; a WAV header holds
// a whole number, and 49716 is the nearest. A file of unconverted chip
// samples labelled so plays 1.7 ppm fast (6 ms in an hour), which nobody
// hears, while any other choice would mean resampling.
inline constexpr std::uint32_t CHIP_WAV_RATE_HZ = 49716;

class ChipSound {
public:
    // Takes frames of interleaved stereo; false stops the rendering.
    using Sink = std::function<bool(const std::int16_t* stereo, std::size_t frames)>;

    // No kind: silence. out_rate_hz 0: the chip's own samples; otherwise it
    // must be one Resampler supports.
    ChipSound(std::optional<machine::OplKind> kind, std::uint32_t out_rate_hz);

    void write(const machine::OplRegisterWrite& w);
    // Every chip sample that ends by machine time t, so that writes made
    // from t on still land in their own samples. False when the sink refused.
    bool render_settled(machine::Units t, const Sink& sink);
    // Every chip sample that starts before end (the last one holds the
    // final writes), then the resampler's last frames.
    bool render_end(machine::Units end, const Sink& sink);

    std::uint64_t chip_frames() const { return chip_frames_; }

    // The chip's synthesis and the samples made so far, as one value (part
    // of a run's snapshot).
    struct State {
        std::optional<machine::OplStream> stream;
        std::uint64_t chip_frames = 0;
        // The chip's last frames before it (interleaved stereo), where they
        // are kept: a resampler started here is exact from the start.
        std::vector<std::int16_t> lead_in{};
    };
    State state() const { return {stream_, chip_frames_}; }
    // The chip's synthesis as it stands (its envelopes), null without a card.
    const machine::OplStream* stream() const { return stream_ ? &*stream_ : nullptr; }
    // The chip's synthesis back from a saved state. The resampler starts
    // again from its sample, on the grid of an unbroken run's output, so
    // that once reach_units() have passed it every output is that run's.
    void load_state(const State& state);
    machine::Units reach_units() const {
        return resampler_ ? resampler_->reach_frames() * machine::OPL_SAMPLE_UNITS : 0;
    }

private:
    bool render_to(std::uint64_t end_sample, const Sink& sink);

    std::optional<machine::OplStream> stream_;
    std::optional<Resampler> resampler_;
    std::uint64_t chip_frames_ = 0;
    std::vector<std::int16_t> chip_block_;
    std::vector<std::int16_t> out_block_;
};

} // namespace host::talvo
