/*
 * Scales samples by a factor held in linear form; decibels are converted on the way in and out.
 */
#include "host/common/gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

// 20 dB gives 10^1, a factor of 10; 0 dB gives exactly 1.0, which unity() tests for.
Gain::Gain(double db) : factor_(db == 0 ? 1.0 : std::pow(10.0, db / 20.0)) {}

Gain Gain::of_factor(double factor) {
    Gain g;
    g.factor_ = factor;
    return g;
}

std::optional<double> Gain::parse_db(const std::string& text) { return cli::decibels(text); }

double Gain::db() const { return 20.0 * std::log10(factor_); }

const std::int16_t* Gain::apply(const std::int16_t* samples, std::size_t count) {
    if (unity()) return samples;
    scaled_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::nearbyint(samples[i] * factor_);
        // Tested after rounding: 20000 at a factor of 2 is 40000, counted once and stored as
        // 32767. The count runs on across calls.
        if (v > 32767.0 || v < -32768.0) ++clipped_;
        scaled_[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return scaled_.data();
}

std::string Gain::clip_report() const {
    if (clipped_ == 0) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%llu samples clipped at a gain of %+.2f dB",
                  static_cast<unsigned long long>(clipped_), db());
    return text;
}

} // namespace host
