// The sound's one gain stage: 16-bit samples times 10^(dB / 20), rounded to
// the nearest integer (ties to even), held to the 16-bit range, the samples
// that had to be held counted. The renders apply it last, after resampling,
// so that a gain means the same whatever the output's rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/cli.h"

namespace host {

class Gain {
public:
    // Gains beyond this many decibels either way are no longer loudness but a mistake.
    static constexpr double MAX_DB = cli::MAX_GAIN_DB;

    explicit Gain(double db = 0);
    // A gain given as a factor (the one that puts a peak at a level).
    static Gain of_factor(double factor);
    // "6", "-3.5": decibels within MAX_DB either way; none for anything else.
    static std::optional<double> parse_db(const std::string& text);

    double db() const;
    double factor() const { return factor_; }
    bool unity() const { return factor_ == 1.0; }

    // The samples with the gain applied: samples itself at unity, otherwise
    // a buffer of the stage's own, valid until the next call.
    const std::int16_t* apply(const std::int16_t* samples, std::size_t count);
    std::uint64_t clipped() const { return clipped_; }
    // "1234 samples clipped at a gain of +12.00 dB", or "" when none were.
    std::string clip_report() const;

private:
    double factor_ = 1.0;
    std::uint64_t clipped_ = 0;
    std::vector<std::int16_t> scaled_;
};

} // namespace host
