#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/flac_writer.h"

namespace {

namespace fs = std::filesystem;

struct Decoded {
    bool ok = false;
    std::uint32_t rate_hz = 0, channels = 0, bits = 0;
    std::uint64_t total_frames = 0; // as STREAMINFO gives it
    std::vector<std::int16_t> samples;
};

// The file through libFLAC's decoder, which also checks every frame's CRC
// and the MD5 of the whole.
Decoded decode(const fs::path& path) {
    Decoded d;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                    const FLAC__int32* const buffer[], void* data) {
        auto* out = static_cast<Decoded*>(data);
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < frame->header.channels; ++c)
                out->samples.push_back(static_cast<std::int16_t>(buffer[c][i]));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
        auto* out = static_cast<Decoded*>(data);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        out->rate_hz = m->data.stream_info.sample_rate;
        out->channels = m->data.stream_info.channels;
        out->bits = m->data.stream_info.bits_per_sample;
        out->total_frames = m->data.stream_info.total_samples;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<Decoded*>(data)->ok = false;
    };
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, metadata, error, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        d.ok = true;
        d.ok = FLAC__stream_decoder_process_until_end_of_stream(decoder) && d.ok;
        d.ok = FLAC__stream_decoder_finish(decoder) && d.ok; // false on an MD5 mismatch
    }
    FLAC__stream_decoder_delete(decoder);
    return d;
}

class FlacFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flac_tests_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    fs::path dir;
};

TEST_F(FlacFile, StreamedPiecesDecodeToTheSamePcm) {
    // Noise-like, full-scale extremes included: nothing for the encoder to round.
    std::vector<std::int16_t> samples(2 * 30000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 7919);
    samples[0] = -32768;
    samples[1] = 32767;
    const fs::path path = dir / "out.flac";
    host::FlacWriter w;
    ASSERT_TRUE(w.open(path, 49716)) << w.error();
    for (std::size_t at = 0; at < 30000; at += 7001)
        ASSERT_TRUE(w.write(samples.data() + 2 * at, std::min<std::size_t>(7001, 30000 - at)));
    EXPECT_FALSE(fs::exists(path)); // only under its temporary name so far
    ASSERT_TRUE(w.finish()) << w.error();
    EXPECT_EQ(files_in_dir(), 1u);

    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate_hz, 49716u);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_EQ(d.bits, 16u);
    EXPECT_EQ(d.total_frames, 30000u); // filled in at the end
    EXPECT_EQ(d.samples, samples);
}

TEST_F(FlacFile, UnfinishedFileLeavesNothingAndKeepsAnOlderFile) {
    const fs::path path = dir / "song.flac";
    std::ofstream(path) << "older";
    {
        host::FlacWriter w;
        ASSERT_TRUE(w.open(path, 48000));
        const std::int16_t frame[2] = {5, 6};
        ASSERT_TRUE(w.write(frame, 1));
    } // destroyed without finish()
    EXPECT_EQ(files_in_dir(), 1u);
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "older");
}

TEST_F(FlacFile, BadPathOrRateIsRefusedWithAMessage) {
    host::FlacWriter w;
    EXPECT_FALSE(w.open(dir / "no" / "such" / "dir.flac", 44100));
    EXPECT_FALSE(w.error().empty());
    for (std::uint32_t rate : {0u, 655351u}) {
        EXPECT_FALSE(w.open(dir / "a.flac", rate)) << rate;
        EXPECT_FALSE(w.error().empty());
    }
    EXPECT_FALSE(w.write(nullptr, 0)); // not open
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(files_in_dir(), 0u);
}

} // namespace
