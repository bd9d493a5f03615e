/*
 * Streams interleaved 16-bit samples into a PCM WAV file. open() writes a 44-byte header with
 * provisional sizes, write() appends samples and counts frames, and finish() goes back to the
 * start to write the header again from that count before it commits the file. An error once the
 * file is open goes through fail(), which keeps the message and discards the file, so a later
 * write() or finish() finds nothing open and returns false.
 */
#include "host/common/wav_writer.h"

#include <algorithm>
#include <array>

#include "host/common/le_bytes.h"

namespace host {

namespace {

constexpr std::size_t HEADER_BYTES = 44;
constexpr std::uint64_t MAX_DATA_BYTES = WAV_MAX_DATA_BYTES;
// The RIFF size field holds 36 + data, so the limit is what makes that sum the largest 32-bit
// number: 4294967259 + 36 = 4294967295.
static_assert(MAX_DATA_BYTES == 0xFFFFFFFFull - (HEADER_BYTES - 8));

using le::put_u16;
using le::put_u32;

void put_tag(std::uint8_t* p, const char* tag) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(tag[i]);
}

// data_bytes must not exceed MAX_DATA_BYTES, or the RIFF size wraps round. For 44100 Hz stereo,
// block_align is 4 and the byte rate 176400.
std::array<std::uint8_t, HEADER_BYTES> header(std::uint32_t rate_hz, std::uint16_t channels,
                                              std::uint32_t data_bytes) {
    std::array<std::uint8_t, HEADER_BYTES> h{};
    const std::uint16_t block_align = static_cast<std::uint16_t>(channels * 2);
    put_tag(&h[0], "RIFF");                 // 0  chunk id
    put_u32(&h[4], 36 + data_bytes);        // 4  size of what follows
    put_tag(&h[8], "WAVE");                 // 8  form type
    put_tag(&h[12], "fmt ");                // 12 format chunk id
    put_u32(&h[16], 16);                    // 16 format chunk size
    put_u16(&h[20], 1);                     // 20 format: PCM
    put_u16(&h[22], channels);              // 22 channels
    put_u32(&h[24], rate_hz);               // 24 sample rate
    put_u32(&h[28], rate_hz * block_align); // 28 bytes per second
    put_u16(&h[32], block_align);           // 32 bytes per frame
    put_u16(&h[34], 16);                    // 34 bits per sample
    put_tag(&h[36], "data");                // 36 data chunk id
    put_u32(&h[40], data_bytes);            // 40 data size
    return h;
}

} // namespace

WavWriter::~WavWriter() { abandon(); }

bool WavWriter::fail(const std::string& message) {
    error_ = message;
    abandon();
    return false;
}

bool WavWriter::open(const std::filesystem::path& path, std::uint32_t sample_rate_hz,
                     std::uint16_t channels) {
    // The writer can be used again: a file still being written is dropped before the new one
    // starts.
    abandon();
    error_.clear();
    frames_ = 0;
    if (sample_rate_hz == 0 || channels == 0) {
        error_ = "a WAV file needs a sample rate and at least one channel";
        return false;
    }
    channels_ = channels;
    if (Status opened = file_.open(path); !opened.ok()) {
        error_ = opened.error;
        return false;
    }
    // The sizes are filled in by finish(); a stream that cannot be rewound
    // (a pipe) gets the largest, as streamed WAV files have.
    const std::uint32_t data_bytes = file_.seekable() ? 0 : static_cast<std::uint32_t>(MAX_DATA_BYTES);
    if (!file_.write(header(sample_rate_hz, channels, data_bytes))) return fail(file_.write_error());
    rate_hz_ = sample_rate_hz;
    return true;
}

bool WavWriter::write(const std::int16_t* samples, std::size_t frames) {
    if (!file_.is_open()) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * channels_ * 2;
    // Tested in 64 bits before anything is written, which keeps the 32-bit cast of the data size
    // in finish() lossless.
    if ((frames_ * channels_ * 2) + bytes > MAX_DATA_BYTES)
        return fail("too much sound for one WAV file (4 GiB)");
    // Little-endian whatever the host, a block at a time.
    std::array<std::uint8_t, 16384> block;
    const std::size_t count = frames * channels_;
    for (std::size_t done = 0; done < count;) {
        // A block holds 8192 samples, so 20000 samples go out as 8192, 8192 and 3616.
        const std::size_t n = std::min(count - done, block.size() / 2);
        for (std::size_t i = 0; i < n; ++i)
            put_u16(&block[2 * i], static_cast<std::uint16_t>(samples[done + i]));
        if (!file_.write(std::span(block.data(), 2 * n)))
            return fail(file_.write_error());
        done += n;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::write(const std::vector<std::int16_t>& interleaved) {
    // The division drops an incomplete last frame. channels_ is never 0: it starts as 2, and
    // open() refuses 0 before storing it.
    return write(interleaved.data(), interleaved.size() / channels_);
}

bool WavWriter::finish() {
    if (!file_.is_open()) return false;
    const auto h = header(rate_hz_, channels_, static_cast<std::uint32_t>(frames_ * channels_ * 2));
    // The new header has the length of the old one, so no sample is overwritten. A stream that
    // cannot be rewound keeps the sizes open() gave it.
    if (file_.seekable() && (std::fseek(file_.stream(), 0, SEEK_SET) != 0 || !file_.write(h)))
        return fail(file_.write_error());
    if (Status done = file_.commit(); !done.ok()) return fail(done.error);
    return true;
}

void WavWriter::abandon() { file_.discard(); }

bool write_wav(const std::filesystem::path& path, std::uint32_t sample_rate_hz,
               const std::vector<std::int16_t>& stereo, std::string* error) {
    WavWriter w;
    bool ok = w.open(path, sample_rate_hz, 2) && w.write(stereo) && w.finish();
    if (!ok && error) *error = w.error();
    return ok;
}

} // namespace host
