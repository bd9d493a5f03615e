#include "host/common/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace host {

namespace {

constexpr double STOPBAND_DB = 90;
constexpr double PASSBAND_EDGE = 0.88; // of the stopband edge

// Modified Bessel function of the first kind, order 0 (for the Kaiser window).
double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        const double f = x / (2 * k);
        term *= f * f;
        sum += term;
    }
    return sum;
}

// Rounded half away from zero, as lround does, but inline: held to a little
// past the 16-bit range first, the truncation and the fraction are exact.
std::int16_t to_sample(double v) {
    v = std::clamp(v, -40000.0, 40000.0);
    auto whole = static_cast<std::int32_t>(v);
    const double fraction = v - whole;
    if (fraction >= 0.5) ++whole;
    if (fraction <= -0.5) --whole;
    return static_cast<std::int16_t>(std::clamp(whole, -32768, 32767));
}

} // namespace

Resampler::Resampler(std::uint64_t in_rate_num, std::uint64_t in_rate_den,
                     std::uint32_t out_rate_hz) {
    if (in_rate_num == 0 || in_rate_den == 0 || !rate_supported(out_rate_hz)) return;
    const double in_hz = static_cast<double>(in_rate_num) / static_cast<double>(in_rate_den);
    if (in_hz < MIN_RATE_HZ || in_hz > MAX_RATE_HZ) return;
    valid_ = true;
    // Output frame k sits at input frame k * num / den.
    step_num_ = in_rate_num;
    step_den_ = in_rate_den * out_rate_hz;
    const std::uint64_t g = std::gcd(step_num_, step_den_);
    step_num_ /= g;
    step_den_ /= g;
    if (step_num_ == step_den_) {
        identity_ = true;
        return;
    }

    // Cut-off in cycles per input sample: the stopband starts at the lower
    // of the two Nyquist frequencies.
    const double stop = 0.5 * std::min(1.0, out_rate_hz / in_hz);
    const double pass = stop * PASSBAND_EDGE;
    const double cutoff = (stop + pass) / 2;
    const double transition = stop - pass;
    const double beta = 0.1102 * (STOPBAND_DB - 8.7);
    const double taps = (STOPBAND_DB - 8) / (2.285 * 2 * std::numbers::pi * transition);
    half_taps_ = static_cast<int>(std::ceil(taps / 2)) + 1;

    const int width = 2 * half_taps_;
    std::vector<double> rows(static_cast<std::size_t>((PHASES + 1) * width));
    const double window_norm = bessel_i0(beta);
    for (int p = 0; p <= PHASES; ++p) {
        // Row p serves outputs a fraction p / PHASES past an input frame;
        // tap t weighs input frame (that frame + t - W + 1).
        double* row = &rows[static_cast<std::size_t>(p * width)];
        const double fraction = static_cast<double>(p) / PHASES;
        double sum = 0;
        for (int t = 0; t < width; ++t) {
            const double u = fraction - (t - half_taps_ + 1); // distance in input samples
            const double x = u / half_taps_;
            double window = 0;
            if (std::abs(x) < 1) window = bessel_i0(beta * std::sqrt(1 - x * x)) / window_norm;
            const double arg = 2 * cutoff * u;
            const double sinc = arg == 0 ? 1 : std::sin(std::numbers::pi * arg) /
                                                   (std::numbers::pi * arg);
            row[t] = 2 * cutoff * sinc * window;
            sum += row[t];
        }
        for (int t = 0; t < width; ++t) row[t] /= sum; // unity gain at 0 Hz
    }
    // Row p of the table: its taps, then each tap's step to row p + 1, every
    // value twice over (once for each channel of a frame), so that a frame's
    // two products are one pair of multiplications.
    taps_.resize(static_cast<std::size_t>(PHASES * 2 * width));
    for (int p = 0; p < PHASES; ++p) {
        const double* row = &rows[static_cast<std::size_t>(p * width)];
        Pair* base = &taps_[static_cast<std::size_t>(p * 2 * width)];
        for (int t = 0; t < width; ++t) {
            base[t] = Pair{row[t], row[t]};
            const double step = row[t + width] - row[t];
            base[width + t] = Pair{step, step};
        }
    }
    history_.assign(static_cast<std::size_t>(half_taps_), Pair{});
    history_start_ = -half_taps_;
}

void Resampler::process(const std::int16_t* in, std::size_t frames,
                        std::vector<std::int16_t>& out) {
    if (!valid_ || frames == 0) return;
    frames_in_ += frames;
    if (identity_) {
        out.insert(out.end(), in, in + 2 * frames);
        frames_out_ += frames;
        return;
    }
    for (std::size_t i = 0; i < frames; ++i)
        history_.push_back(Pair{static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1])});
    produce(out, frames_in_);
}

void Resampler::restart_at(std::uint64_t n, const std::int16_t* before,
                           std::size_t before_frames) {
    if (!valid_) return;
    frames_in_ = n;
    if (identity_) {
        frames_out_ = n;
        return;
    }
    // Output k sits at input frame k * num / den and comes out once the
    // input reaches W frames past it: the next is the first at or after n - W.
    const auto w = static_cast<std::uint64_t>(half_taps_);
    std::uint64_t k = 0;
    if (n > w) {
        const unsigned __int128 need = static_cast<unsigned __int128>(n - w) * step_den_;
        k = static_cast<std::uint64_t>((need + step_num_ - 1) / step_num_);
    }
    const unsigned __int128 at = static_cast<unsigned __int128>(k) * step_num_;
    frames_out_ = k;
    position_ = static_cast<std::uint64_t>(at / step_den_);
    remainder_ = static_cast<std::uint64_t>(at % step_den_);
    history_start_ = static_cast<std::int64_t>(position_) - half_taps_ + 1;
    history_.assign(static_cast<std::size_t>(static_cast<std::int64_t>(n) - history_start_), Pair{});
    const std::size_t known = std::min(before_frames, history_.size());
    const std::int16_t* from = before + 2 * (before_frames - known);
    Pair* to = history_.data() + (history_.size() - known);
    for (std::size_t i = 0; i < known; ++i)
        to[i] = Pair{static_cast<double>(from[2 * i]), static_cast<double>(from[2 * i + 1])};
}

void Resampler::flush(std::vector<std::int16_t>& out) {
    if (!valid_ || identity_) return;
    // Zeros after the end let the last outputs see their full reach.
    history_.insert(history_.end(), static_cast<std::size_t>(half_taps_), Pair{});
    produce(out, frames_in_ + static_cast<std::uint64_t>(half_taps_));
    history_.resize(history_.size() - static_cast<std::size_t>(half_taps_));
}

void Resampler::produce(std::vector<std::int16_t>& out, std::uint64_t available) {
    const int width = 2 * half_taps_;
    const std::uint64_t whole = step_num_ / step_den_, part = step_num_ % step_den_;
    while (true) {
        // Up to GROUP outputs at a time: their sums are independent, so the
        // processor works on all of them at once, while each is still added
        // up a tap at a time in the same order (the same bytes as one by one).
        // An output needs input frames up to position_ + W; none past the input's end.
        int n = 0;
        const Pair* rows[GROUP];
        Pair fractions[GROUP];
        const Pair* frames[GROUP];
        while (n < GROUP && position_ + static_cast<std::uint64_t>(half_taps_) < available &&
               position_ < frames_in_) {
            const double scaled = static_cast<double>(remainder_) * PHASES /
                                  static_cast<double>(step_den_);
            const int p = std::min(static_cast<int>(scaled), PHASES - 1);
            // This output's taps lie between rows p and p + 1, a fraction of the way.
            rows[n] = &taps_[static_cast<std::size_t>(p * 2 * width)];
            const double fraction = scaled - p;
            fractions[n] = Pair{fraction, fraction};
            const std::int64_t first = static_cast<std::int64_t>(position_) - half_taps_ + 1;
            frames[n] = &history_[static_cast<std::size_t>(first - history_start_)];
            ++n;
            position_ += whole;
            remainder_ += part;
            if (remainder_ >= step_den_) {
                remainder_ -= step_den_;
                ++position_;
            }
        }
        if (n == 0) break;
        for (int k = n; k < GROUP; ++k) { // sums made and not kept
            rows[k] = rows[0];
            fractions[k] = fractions[0];
            frames[k] = frames[0];
        }
        Pair sum[GROUP] = {};
        for (int t = 0; t < width; ++t)
            for (int k = 0; k < GROUP; ++k)
                sum[k] += (rows[k][t] + fractions[k] * rows[k][width + t]) * frames[k][t];
        for (int k = 0; k < n; ++k) {
            out.push_back(to_sample(sum[k][0]));
            out.push_back(to_sample(sum[k][1]));
        }
        frames_out_ += static_cast<std::uint64_t>(n);
    }
    // Keep only what the next output can reach.
    const std::int64_t keep_from = static_cast<std::int64_t>(position_) - half_taps_ + 1;
    if (keep_from - history_start_ > 8192) {
        const auto drop = static_cast<std::size_t>(keep_from - history_start_);
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
        history_start_ = keep_from;
    }
}

} // namespace host
