// A sound file being written as its samples come: 16-bit interleaved frames
// in, then finished (renamed into place) or abandoned (nothing left). WAV
// and FLAC writers take this shape, so that a render need not know which it
// feeds, and a build without libFLAC still has WAV files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

enum class SoundFormat { wav, flac };

class SampleWriter {
public:
    virtual ~SampleWriter() = default;
    // False on a write error; the file is then abandoned.
    virtual bool write(const std::int16_t* samples, std::size_t frames) = 0;
    virtual bool finish() = 0;
    virtual void abandon() = 0;
    // Why the last call failed.
    virtual const std::string& error() const = 0;
};

} // namespace host
