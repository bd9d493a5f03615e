/*
 * Encodes 16-bit stereo samples with libFLAC into a temporary file that takes the target's name
 * only once the stream is complete. open() creates the file and hands it to a new encoder, write()
 * feeds it samples in blocks, and finish() ends the stream and then renames. encoder_ is set while
 * a stream is in progress and temp_path_ while a temporary file may need removing. abandon() goes
 * by these two, so with nothing open it does nothing, and the failure paths and the destructor
 * rely on it.
 */
#include "host/opl/flac_writer.h"

#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace host::opl {

namespace {

// FLAC's sample rate field is 20 bits; 655350 Hz is its largest streamable rate.
constexpr std::uint32_t MAX_RATE_HZ = 655350;
constexpr unsigned COMPRESSION_LEVEL = 5;
constexpr std::size_t BLOCK_FRAMES = 4096;

} // namespace

// Keeps the libFLAC types out of the header. The buffer sits here so that its storage is reused
// from one write() to the next.
struct FlacWriter::Encoder {
    FLAC__StreamEncoder* encoder = nullptr;
    std::vector<FLAC__int32> buffer;
};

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
    path_ = path;
    // A name of its own for every file being written, so two runs never share one.
    std::string name = path.string() + ".tmp-XXXXXX";
    // mkstemp() replaces the X's in name and creates the file, so the real path is known only
    // after the call. Being in the target's directory, the file can later be renamed without
    // crossing file systems.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = "cannot create a temporary file beside " + path.string();
        return false;
    }
    // Recorded before the next step that can fail, so that fail() removes the file.
    temp_path_ = name;
    std::FILE* file = fdopen(fd, "w+b");
    // fdopen() takes over the descriptor only when it succeeds, so here it still has to be closed
    // by hand.
    if (!file) {
        ::close(fd);
        return fail("cannot write " + temp_path_.string());
    }
    encoder_ = new Encoder;
    encoder_->encoder = FLAC__stream_encoder_new();
    FLAC__StreamEncoder* e = encoder_->encoder;
    if (!e) {
        std::fclose(file);
        return fail("libFLAC would not start");
    }
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, sample_rate_hz);
    FLAC__stream_encoder_set_compression_level(e, COMPRESSION_LEVEL);
    // The encoder owns the file from here and closes it when it finishes.
    if (FLAC__stream_encoder_init_FILE(e, file, nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        std::fclose(file);
        return fail("libFLAC cannot start a stream in " + temp_path_.string());
    }
    return true;
}

bool FlacWriter::write(const std::int16_t* stereo, std::size_t frames) {
    if (!encoder_) return false;
    std::vector<FLAC__int32>& buffer = encoder_->buffer;
    while (frames > 0) {
        const std::size_t n = std::min(frames, BLOCK_FRAMES);
        // libFLAC takes each sample as a 32-bit integer, so the values are widened, two per frame:
        // a full block holds 8192 of them.
        buffer.assign(stereo, stereo + 2 * n);
        // The message is built, state string included, before fail() deletes the encoder.
        if (!FLAC__stream_encoder_process_interleaved(encoder_->encoder, buffer.data(),
                                                      static_cast<unsigned>(n)))
            return fail("cannot write " + temp_path_.string() + " (" +
                        FLAC__stream_encoder_get_resolved_state_string(encoder_->encoder) + ")");
        stereo += 2 * n;
        frames -= n;
    }
    return true;
}

bool FlacWriter::finish() {
    if (!encoder_) return false;
    // This writes out what the encoder still holds and closes the file, so it must come before the
    // rename. The encoder is freed whatever the result; with encoder_ null, a failure below has
    // only the temporary file left to remove.
    const bool ok = FLAC__stream_encoder_finish(encoder_->encoder);
    FLAC__stream_encoder_delete(encoder_->encoder);
    delete encoder_;
    encoder_ = nullptr;
    if (!ok) return fail("cannot finish " + temp_path_.string());
    std::error_code ec;
    std::filesystem::rename(temp_path_, path_, ec);
    if (ec) return fail("cannot rename " + temp_path_.string() + " to " + path_.string());
    temp_path_.clear();
    return true;
}

void FlacWriter::abandon() {
    if (encoder_) {
        FLAC__stream_encoder_finish(encoder_->encoder);
        FLAC__stream_encoder_delete(encoder_->encoder);
        delete encoder_;
        encoder_ = nullptr;
    }
    if (!temp_path_.empty()) {
        std::error_code ec;
        // The error_code form does not throw, which matters because the destructor comes through
        // here. A failed removal is ignored.
        std::filesystem::remove(temp_path_, ec);
        temp_path_.clear();
    }
}

} // namespace host::opl
