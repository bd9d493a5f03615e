// Fields of the files the front ends write, as the tests read them back:
// little-endian words at an offset, the samples of a 44-byte-header WAV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/common/le_bytes.h"

namespace testsupport {

inline std::uint16_t u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return host::le::get_u16(bytes.data() + at);
}

inline std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return host::le::get_u32(bytes.data() + at);
}

// The 16-bit samples after a WAV file's 44-byte header.
inline std::vector<std::int16_t> wav_samples(const std::vector<std::uint8_t>& wav) {
    std::vector<std::int16_t> samples;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(u16(wav, at)));
    return samples;
}

} // namespace testsupport
