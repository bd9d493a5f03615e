// A FLAC file read back through libFLAC's decoder, for the tests of the
// writer and of the renders that use it.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

struct FlacContent {
    bool ok = false;
    std::uint32_t rate_hz = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::uint64_t total_frames = 0; // as STREAMINFO says
    std::vector<std::int16_t> samples;  // interleaved
    std::vector<std::string> comments; // "NAME=value"
};

inline FlacContent read_flac(const std::filesystem::path& path) {
    struct Sink {
        static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                                    const FLAC__int32* const buffer[], void* data) {
            auto* c = static_cast<FlacContent*>(data);
            for (unsigned i = 0; i < f->header.blocksize; ++i)
                for (unsigned ch = 0; ch < f->header.channels; ++ch)
                    c->samples.push_back(static_cast<std::int16_t>(buffer[ch][i]));
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
            auto* c = static_cast<FlacContent*>(data);
            if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
                c->rate_hz = m->data.stream_info.sample_rate;
                c->channels = m->data.stream_info.channels;
                c->bits = m->data.stream_info.bits_per_sample;
                c->total_frames = m->data.stream_info.total_samples;
            } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
                for (unsigned i = 0; i < m->data.vorbis_comment.num_comments; ++i) {
                    const auto& e = m->data.vorbis_comment.comments[i];
                    c->comments.emplace_back(reinterpret_cast<const char*>(e.entry), e.length);
                }
            }
        }
        static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
            static_cast<FlacContent*>(data)->ok = false;
        }
    };
    FlacContent content;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(d, true);
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_file(d, path.c_str(), Sink::write, Sink::metadata, Sink::error,
                                       &content) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        content.ok = true;
        content.ok = FLAC__stream_decoder_process_until_end_of_stream(d) && content.ok;
        // The checksum in the header against the samples decoded.
        content.ok = FLAC__stream_decoder_finish(d) && content.ok;
    }
    FLAC__stream_decoder_delete(d);
    return content;
}

} // namespace hosttest
