#include "host/common/flac_writer.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace host {

namespace {

// FLAC's sample rate field is 20 bits; 655350 Hz is its largest streamable rate.
constexpr std::uint32_t MAX_RATE_HZ = 655350;
constexpr unsigned COMPRESSION_LEVEL = 5;
constexpr std::size_t BLOCK_FRAMES = 4096;

// libFLAC writes through these into the open AtomicFile's stream, and seeks
// back at the end to fill in the stream's length.
FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           std::size_t bytes, std::uint32_t, std::uint32_t,
                                           void* file) {
    return std::fwrite(buffer, 1, bytes, static_cast<std::FILE*>(file)) == bytes
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                      void* file) {
    return fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), SEEK_SET) == 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell_at(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* file) {
    const off_t at = ftello(static_cast<std::FILE*>(file));
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

struct FlacWriter::Encoder {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    std::vector<FLAC__int32> buffer;
    ~Encoder() {
        if (encoder) FLAC__stream_encoder_delete(encoder);
    }
};

FlacWriter::FlacWriter() = default;
FlacWriter::~FlacWriter() { abandon(); }

bool FlacWriter::fail(const std::string& message) {
    error_ = message;
    abandon();
    return false;
}

bool FlacWriter::open(const std::filesystem::path& path, std::uint32_t sample_rate_hz) {
    abandon();
    error_.clear();
    if (sample_rate_hz == 0 || sample_rate_hz > MAX_RATE_HZ) {
        error_ = "a FLAC file takes a sample rate of 1 to 655350 Hz";
        return false;
    }
    if (Status opened = file_.open(path); !opened.ok()) {
        error_ = opened.error;
        return false;
    }
    encoder_ = std::make_unique<Encoder>();
    FLAC__StreamEncoder* e = encoder_->encoder;
    if (!e) return fail("libFLAC would not start");
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, sample_rate_hz);
    FLAC__stream_encoder_set_compression_level(e, COMPRESSION_LEVEL);
    if (FLAC__stream_encoder_init_stream(e, write_bytes, seek_to, tell_at, nullptr,
                                         file_.stream()) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return fail("libFLAC cannot start a stream");
    return true;
}

bool FlacWriter::write(const std::int16_t* stereo, std::size_t frames) {
    if (!encoder_) return false;
    std::vector<FLAC__int32>& buffer = encoder_->buffer;
    while (frames > 0) {
        const std::size_t n = std::min(frames, BLOCK_FRAMES);
        buffer.assign(stereo, stereo + 2 * n);
        if (!FLAC__stream_encoder_process_interleaved(encoder_->encoder, buffer.data(),
                                                      static_cast<unsigned>(n)))
            return fail(std::string("cannot encode: ") +
                        FLAC__stream_encoder_get_resolved_state_string(encoder_->encoder));
        stereo += 2 * n;
        frames -= n;
    }
    return true;
}

bool FlacWriter::finish() {
    if (!encoder_) return false;
    const bool ok = FLAC__stream_encoder_finish(encoder_->encoder);
    encoder_.reset();
    if (!ok) return fail("cannot finish the stream (disk full?)");
    if (Status done = file_.commit(); !done.ok()) return fail(done.error);
    return true;
}

void FlacWriter::abandon() {
    // Finishing an encoder that never started does nothing; one that did
    // writes its last block into the file that is then dropped.
    if (encoder_) FLAC__stream_encoder_finish(encoder_->encoder);
    encoder_.reset();
    file_.discard();
}

} // namespace host
