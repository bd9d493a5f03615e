// 16-bit PCM WAV files, written as the samples come. The file grows under a
// temporary name beside the target and is renamed into place by finish(), so
// a reader never sees half a file and a failed or abandoned one leaves nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/sample_writer.h"

namespace host {

// The most sound one WAV file holds: its RIFF size field (the file's size
// less 8, the 44-byte header included) is 32 bits.
inline constexpr std::uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

class WavWriter : public SampleWriter {
public:
    WavWriter() = default;
    ~WavWriter() override; // an unfinished file is removed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts a file of channels interleaved channels at sample_rate_hz. False
    // (with error()) when the rate or channel count is 0 or the file cannot
    // be created.
    bool open(const std::filesystem::path& path, std::uint32_t sample_rate_hz,
              std::uint16_t channels = 2);
    // Appends frames of interleaved samples. False on a write error or when
    // the data would pass the format's 4 GiB limit; the file is then abandoned.
    bool write(const std::int16_t* samples, std::size_t frames) override;
    bool write(const std::vector<std::int16_t>& interleaved);
    // Fills in the sizes and renames the file into place.
    bool finish() override;
    // Drops the file being written.
    void abandon() override;

    bool is_open() const { return file_.is_open(); }
    std::uint64_t frames_written() const { return frames_; }
    const std::string& error() const override { return error_; }

private:
    bool fail(const std::string& message);

    AtomicFile file_;
    std::uint32_t rate_hz_ = 0;
    std::uint16_t channels_ = 2;
    std::uint64_t frames_ = 0;
    std::string error_;
};

// A whole stereo file at once.
bool write_wav(const std::filesystem::path& path, std::uint32_t sample_rate_hz,
               const std::vector<std::int16_t>& stereo, std::string* error = nullptr);

} // namespace host
