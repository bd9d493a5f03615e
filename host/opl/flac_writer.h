// 16-bit stereo FLAC files, encoded as the samples come (libFLAC). Like the
// WAV writer, the file grows under a temporary name beside the target and
// finish() renames it into place; a failed or abandoned one leaves nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace host::opl {

class FlacWriter {
public:
    FlacWriter() = default;
    ~FlacWriter(); // an unfinished file is removed
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // False (with error()) when the rate is outside FLAC's range or the file
    // cannot be created.
    bool open(const std::filesystem::path& path, std::uint32_t sample_rate_hz);
    // Appends frames of interleaved left, right samples.
    bool write(const std::int16_t* stereo, std::size_t frames);
    bool finish();
    void abandon();

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& message);

    struct Encoder;
    Encoder* encoder_ = nullptr;
    std::filesystem::path path_;
    std::filesystem::path temp_path_;
    std::string error_;
};

} // namespace host::opl
