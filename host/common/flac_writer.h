// 16-bit stereo FLAC files, encoded as the samples come (libFLAC). Like the
// WAV writer, the file grows under a temporary name beside the target
// (AtomicFile) and finish() renames it into place; a failed or abandoned one
// leaves nothing. Messages do not name the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/common/atomic_file.h"

namespace host {

class FlacWriter {
public:
    FlacWriter();
    ~FlacWriter(); // an unfinished file is removed
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // False (with error()) when the rate is outside FLAC's range or the file
    // cannot be created.
    bool open(const std::filesystem::path& path, std::uint32_t sample_rate_hz);
    // Appends frames of interleaved left, right samples. False on a write
    // error; the file is then abandoned.
    bool write(const std::int16_t* stereo, std::size_t frames);
    // Completes the stream (its header then has the length) and renames the
    // file into place.
    bool finish();
    // Drops the file being written.
    void abandon();

    bool is_open() const { return file_.is_open(); }
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& message);

    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    AtomicFile file_;
    std::string error_;
};

} // namespace host
