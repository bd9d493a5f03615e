// FLAC files: what the decoder reads back is what was written, the rate and
// the title as given; a file that fails or is abandoned leaves nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "host/common/flac_writer.h"
#include "tests/host/common/flac_read.h"

namespace {

namespace fs = std::filesystem;

class FlacFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              (std::string("flac_tests_") +=
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// A second of two different tones with full-scale peaks, written in uneven pieces.
TEST_F(FlacFile, DecodesToTheSamplesWrittenWithRateAndTitle) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 49716; ++i) {
        samples.push_back(static_cast<std::int16_t>(std::lround(32767 * std::sin(i * 0.03))));
        samples.push_back(static_cast<std::int16_t>(i % 7 == 0 ? -32768 : (i * 37) % 2000));
    }
    host::FlacWriter flac;
    ASSERT_TRUE(flac.open(dir / "out.flac", 49716, 2, "fr\xC3\xA8re.ims")) << flac.error();
    ASSERT_TRUE(flac.write(samples.data(), 1000));
    ASSERT_TRUE(flac.write(samples.data() + 2000, 10000));
    ASSERT_TRUE(flac.write(samples.data() + 22000, (samples.size() - 22000) / 2));
    EXPECT_EQ(flac.frames_written(), 49716u);
    ASSERT_TRUE(flac.finish()) << flac.error();

    const hosttest::FlacContent got = hosttest::read_flac(dir / "out.flac");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.rate_hz, 49716u);
    EXPECT_EQ(got.channels, 2u);
    EXPECT_EQ(got.bits, 16u);
    EXPECT_EQ(got.total_frames, 49716u);
    EXPECT_EQ(got.samples, samples);
    EXPECT_EQ(got.comments, std::vector<std::string>{"TITLE=fr\xC3\xA8re.ims"});
    // Renamed into place, nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FlacFile, FailedOrAbandonedLeavesNothing) {
    const std::vector<std::int16_t> samples(200, 5);
    {
        host::FlacWriter flac;
        ASSERT_TRUE(flac.open(dir / "a.flac", 48000, 2, ""));
        ASSERT_TRUE(flac.write(samples.data(), 100));
        flac.abandon();
        host::FlacWriter unfinished;
        ASSERT_TRUE(unfinished.open(dir / "b.flac", 48000, 2, "b"));
        ASSERT_TRUE(unfinished.write(samples.data(), 100));
    }
    host::FlacWriter flac;
    EXPECT_FALSE(flac.open(dir / "no" / "such" / "c.flac", 48000, 2, "c"));
    EXPECT_FALSE(flac.error().empty());
    EXPECT_FALSE(flac.open(dir / "d.flac", 48000, 2, "\xFF not UTF-8"));
    EXPECT_EQ(flac.error(), "a FLAC title must be UTF-8");
    EXPECT_FALSE(flac.open(dir / "e.flac", 0, 2, ""));
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
