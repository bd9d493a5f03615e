#include "host/common/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace host {

namespace {

constexpr unsigned BITS_PER_SAMPLE = 16;
// libFLAC's default trade of size against time.
constexpr unsigned COMPRESSION_LEVEL = 5;
constexpr std::size_t BLOCK_FRAMES = 4096;

// The encoder writes, seeks and asks where it is in the temporary file; the
// seek is what lets it put the length and checksum into the header at the
// end. A pipe cannot seek: the header then stays as streamed.
FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t bytes, uint32_t, uint32_t, void* file) {
    return std::fwrite(buffer, 1, bytes, static_cast<std::FILE*>(file)) == bytes
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                      void* file) {
    if (::fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), SEEK_SET) == 0)
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    return errno == ESPIPE ? FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED
                           : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell_at(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* file) {
    const off_t at = ::ftello(static_cast<std::FILE*>(file));
    if (at < 0)
        return errno == ESPIPE ? FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED
                               : FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

struct FlacWriter::Encoder {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__StreamMetadata* comments = nullptr;
    bool started = false;

    ~Encoder() {
        // Finishing an encoder whose file has gone only writes to a stream
        // about to be dropped.
        if (encoder) FLAC__stream_encoder_delete(encoder);
        if (comments) FLAC__metadata_object_delete(comments);
    }
};

FlacWriter::FlacWriter() = default;

FlacWriter::~FlacWriter() { abandon(); }

bool FlacWriter::fail(const std::string& message) {
    error_ = message;
    abandon();
    return false;
}

bool FlacWriter::open(const std::filesystem::path& path, std::uint32_t sample_rate_hz,
                      std::uint16_t channels, const std::string& title) {
    abandon();
    error_.clear();
    frames_ = 0;
    channels_ = channels;
    encoder_ = std::make_unique<Encoder>();
    FLAC__StreamEncoder* e = encoder_->encoder;
    if (e == nullptr) return fail("out of memory for the FLAC encoder");
    if (!title.empty()) {
        FLAC__StreamMetadata_VorbisComment_Entry entry{};
        encoder_->comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (encoder_->comments == nullptr ||
            !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE",
                                                                            title.c_str()))
            return fail("a FLAC title must be UTF-8");
        if (!FLAC__metadata_object_vorbiscomment_append_comment(encoder_->comments, entry, false))
            return fail("out of memory for the FLAC title");
    }
    const bool configured =
        FLAC__stream_encoder_set_channels(e, channels) &&
        FLAC__stream_encoder_set_bits_per_sample(e, BITS_PER_SAMPLE) &&
        FLAC__stream_encoder_set_sample_rate(e, sample_rate_hz) &&
        FLAC__stream_encoder_set_compression_level(e, COMPRESSION_LEVEL) &&
        (encoder_->comments == nullptr ||
         FLAC__stream_encoder_set_metadata(e, &encoder_->comments, 1));
    if (!configured) return fail("the FLAC encoder refuses its settings");
    if (Status opened = file_.open(path); !opened.ok()) return fail(opened.error);
    const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
        e, write_bytes, seek_to, tell_at, nullptr, file_.stream());
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return fail(std::string("FLAC: ") + FLAC__StreamEncoderInitStatusString[init]);
    encoder_->started = true;
    return true;
}

bool FlacWriter::write(const std::int16_t* samples, std::size_t frames) {
    if (!file_.is_open() || !encoder_ || !encoder_->started) return false;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, BLOCK_FRAMES);
        block_.assign(samples + done * channels_, samples + (done + n) * channels_);
        if (!FLAC__stream_encoder_process_interleaved(encoder_->encoder, block_.data(),
                                                      static_cast<uint32_t>(n)))
            return fail(file_.write_error());
        done += n;
    }
    frames_ += frames;
    return true;
}

bool FlacWriter::finish() {
    if (!file_.is_open() || !encoder_ || !encoder_->started) return false;
    encoder_->started = false;
    if (!FLAC__stream_encoder_finish(encoder_->encoder)) return fail(file_.write_error());
    if (Status done = file_.commit(); !done.ok()) return fail(done.error);
    encoder_.reset();
    return true;
}

void FlacWriter::abandon() {
    // The encoder goes first: it may still hold the file's stream.
    encoder_.reset();
    file_.discard();
}

} // namespace host
