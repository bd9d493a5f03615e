// 16-bit FLAC files through libFLAC, written as the samples come, with the
// title in a Vorbis comment. Like a WAV file, the file grows under a
// temporary name and is renamed into place by finish(); a failed or
// abandoned one leaves nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/sample_writer.h"

namespace host {

class FlacWriter : public SampleWriter {
public:
    FlacWriter();
    ~FlacWriter() override; // an unfinished file is removed
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // Starts a file of channels interleaved channels at sample_rate_hz with
    // TITLE=title (valid UTF-8; none when empty). False with error() when
    // the encoder refuses the format or the file cannot be created.
    bool open(const std::filesystem::path& path, std::uint32_t sample_rate_hz,
              std::uint16_t channels, const std::string& title);
    // Appends frames of interleaved samples; false on a write error (the
    // file is then abandoned).
    bool write(const std::int16_t* samples, std::size_t frames) override;
    // Ends the stream (its header then holds the length and checksum) and
    // renames the file into place.
    bool finish() override;
    void abandon() override;

    bool is_open() const { return file_.is_open(); }
    std::uint64_t frames_written() const { return frames_; }
    const std::string& error() const override { return error_; }

private:
    struct Encoder;
    bool fail(const std::string& message);

    AtomicFile file_;
    std::unique_ptr<Encoder> encoder_;
    std::uint16_t channels_ = 2;
    std::uint64_t frames_ = 0;
    std::vector<std::int32_t> block_;
    std::string error_;
};

} // namespace host
