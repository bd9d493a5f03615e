// Band-limited sample-rate conversion of 16-bit stereo, from the FM chip's
// own rate (1193182 / 24 Hz) or any rational rate to a whole number of Hz:
// a Kaiser-windowed sinc (90 dB stopband, passband to 88 % of the lower
// Nyquist frequency), kept as a table of phases and interpolated between
// them. Deterministic: the same input gives the same output, however it is
// cut into pieces; four outputs are summed side by side, each still a tap
// at a time in order, so that the bytes are those of one output at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class Resampler {
public:
    static constexpr std::uint32_t MIN_RATE_HZ = 8000;
    static constexpr std::uint32_t MAX_RATE_HZ = 384000;
    // The FM chip's rate: one sample every 24 PIT clocks of 1193182 Hz.
    static constexpr std::uint64_t CHIP_RATE_NUM = 1193182;
    static constexpr std::uint64_t CHIP_RATE_DEN = 24;

    // From in_rate_num / in_rate_den Hz to out_rate_hz. Rates outside
    // MIN_RATE_HZ..MAX_RATE_HZ make an invalid resampler that puts out nothing.
    Resampler(std::uint64_t in_rate_num, std::uint64_t in_rate_den, std::uint32_t out_rate_hz);
    static Resampler from_chip(std::uint32_t out_rate_hz) {
        return Resampler(CHIP_RATE_NUM, CHIP_RATE_DEN, out_rate_hz);
    }
    static bool rate_supported(std::uint32_t rate_hz) {
        return rate_hz >= MIN_RATE_HZ && rate_hz <= MAX_RATE_HZ;
    }
    bool valid() const { return valid_; }

    // Takes frames of interleaved stereo and appends the output frames that
    // are complete.
    void process(const std::int16_t* in, std::size_t frames, std::vector<std::int16_t>& out);
    void process(const std::vector<std::int16_t>& in, std::vector<std::int16_t>& out) {
        process(in.data(), in.size() / 2, out);
    }
    // Ends the stream: appends every output frame that falls before the end
    // of the input, reading silence past it.
    void flush(std::vector<std::int16_t>& out);

    std::uint64_t frames_out() const { return frames_out_; }
    // Input frames an output reaches back from the newest input it needs:
    // after a restart the outputs are exact once this many have come in.
    std::uint64_t reach_frames() const { return 2 * static_cast<std::uint64_t>(half_taps_); }

    // Goes on from input frame n, with the input just before it taken from
    // `before` (frames of interleaved stereo, the newest last) and silence
    // further back: the next output is the one an unbroken stream would put
    // out next after n input frames, and each output whose reach lies within
    // what is known of the input is that stream's to the byte.
    void restart_at(std::uint64_t n, const std::int16_t* before = nullptr,
                    std::size_t before_frames = 0);

private:
    static constexpr int PHASES = 256;
    static constexpr int GROUP = 4; // outputs summed side by side

    void produce(std::vector<std::int16_t>& out, std::uint64_t available);

    bool valid_ = false;
    bool identity_ = false;
    int half_taps_ = 0;          // W: taps reach W input samples either side
    std::uint64_t step_num_ = 0; // input samples per output sample, as a fraction
    std::uint64_t step_den_ = 1;
    // A stereo frame, or a tap for both of its channels: two doubles that the
    // compiler keeps in one vector register (SSE2, wasm SIMD).
    using Pair = double __attribute__((vector_size(16)));
    // PHASES rows of 2W taps and their steps to the next row.
    std::vector<Pair> taps_;
    // Input history, as doubles once: frame history_[0] is input frame
    // history_start_ (the stream begins with W zero frames before input frame 0).
    std::vector<Pair> history_;
    std::int64_t history_start_ = 0;
    std::uint64_t position_ = 0;  // whole input frames of the next output
    std::uint64_t remainder_ = 0; // and the fraction, in step_den_ units
    std::uint64_t frames_in_ = 0;
    std::uint64_t frames_out_ = 0;
};

} // namespace host
