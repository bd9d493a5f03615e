/*
 * Checks that 16-bit stereo WAV output is exact to the byte and that the target name changes only
 * on success. The fixture gives each test a scratch directory of its own; tests write there, read
 * the file back whole and count the directory's entries, which shows a temporary left behind. The
 * streamed writer goes through open, write and finish in that order, and a file made by the
 * one-call write is what its result is held against.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/common/wav_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no failure, so the write is asserted
// before the bytes are compared.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WavFile : public ::testing::Test {
protected:
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    // Has to stay above `dir`: members are initialised in order of declaration, and `dir` refers
    // to a path this object owns.
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(WavFile, HeaderAndSamplesAreLittleEndianPcm) {
    const fs::path path = dir / "out.wav";
    // Six values are three stereo frames, 12 data bytes. 0x1234 shows the byte order, and the two
    // extremes show that nothing is clipped or offset.
    const std::vector<std::int16_t> samples = {1, -1, 0x1234, -32768, 32767, 0};
    ASSERT_TRUE(host::write_wav(path, 49716, samples));
    const std::vector<std::uint8_t> expected = {
        'R', 'I', 'F', 'F', 48, 0, 0, 0,          // size of what follows: 36 + 12
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,                              // format chunk size
        1, 0, 2, 0,                               // PCM, two channels
        0x34, 0xC2, 0x00, 0x00,                   // 49716 Hz
        0xD0, 0x08, 0x03, 0x00,                   // 198864 bytes a second
        4, 0, 16, 0,                              // 4 bytes a frame, 16 bits
        'd', 'a', 't', 'a', 12, 0, 0, 0,
        0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00,
    };
    EXPECT_EQ(file_bytes(path), expected);
    EXPECT_EQ(files_in_dir(), 1u); // no temporary file left
}

TEST_F(WavFile, StreamedPiecesMakeTheSameFileAsOneWrite) {
    std::vector<std::int16_t> samples(2 * 30000);
    // The cast wraps modulo 65536, so the values cover both signs: i = 5 gives 39595, stored as
    // -25941.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 7919);
    ASSERT_TRUE(host::write_wav(dir / "whole.wav", 44100, samples));
    host::WavWriter w;
    ASSERT_TRUE(w.open(dir / "pieces.wav", 44100));
    // Counts are in frames and the pointer in samples, hence 2 * at. The pieces are four of 7001
    // frames and a last one of 1996.
    for (std::size_t at = 0; at < 30000; at += 7001)
        ASSERT_TRUE(w.write(samples.data() + 2 * at, std::min<std::size_t>(7001, 30000 - at)));
    EXPECT_FALSE(fs::exists(dir / "pieces.wav")); // only under its temporary name so far
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(w.frames_written(), 30000u);
    EXPECT_EQ(file_bytes(dir / "pieces.wav"), file_bytes(dir / "whole.wav"));
}

TEST_F(WavFile, UnfinishedFileLeavesNothingAndKeepsAnOlderFile) {
    const fs::path path = dir / "song.wav";
    std::ofstream(path) << "older";
    {
        // The inner block makes the destructor run before the directory is looked at.
        host::WavWriter w;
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

TEST_F(WavFile, BadPathOrFormatIsRefusedWithAMessage) {
    host::WavWriter w;
    EXPECT_FALSE(w.open(dir / "no" / "such" / "dir.wav", 44100));
    EXPECT_FALSE(w.error().empty());
    EXPECT_FALSE(w.open(dir / "a.wav", 0));
    EXPECT_FALSE(w.error().empty());
    // Even zero frames are refused while no file is open.
    EXPECT_FALSE(w.write(nullptr, 0)); // not open
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(files_in_dir(), 0u);
}

} // namespace
