// The VGM writer: header fields, the commands of each chip, waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/talvo/vgm_writer.h"
#include "tests/support/file_bytes.h"

namespace host::talvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::u32;

TEST(VgmWriter, SampleOfAMachineTimeIsRoundedDown) {
    struct Case {
        machine::Units t;
        std::uint64_t sample;
    };
    const Case cases[] = {
        {0, 0},     {27, 0}, {28, 1}, {1193182, 44100}, {1193181, 44099},
        {3600ull * 1193182, 3600ull * 44100},
    };
    for (const auto& c : cases) EXPECT_EQ(vgm_sample_of(c.t), c.sample) << c.t;
}

// The commands: from the header's end to the GD3 tag.
Bytes commands_of(const Bytes& b) {
    return Bytes(b.begin() + 0x80, b.begin() + 0x14 + u32(b, 0x14));
}

// The GD3 tag's eleven strings, as UTF-16 code units.
std::vector<std::u16string> gd3_strings(const Bytes& b) {
    const std::size_t at = 0x14 + u32(b, 0x14);
    EXPECT_EQ(Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
              (Bytes{'G', 'd', '3', ' '}));
    EXPECT_EQ(u32(b, at + 4), 0x100u);
    EXPECT_EQ(at + 12 + u32(b, at + 8), b.size());
    std::vector<std::u16string> strings(1);
    for (std::size_t i = at + 12; i + 1 < b.size(); i += 2) {
        const auto unit = static_cast<char16_t>(b[i] | b[i + 1] << 8);
        if (unit == 0)
            strings.emplace_back();
        else
            strings.back().push_back(unit);
    }
    strings.pop_back(); // after the last terminator
    return strings;
}

TEST(VgmWriter, EmptyFileIsAHeaderTheEndAndItsTag) {
    Bytes b = VgmWriter(VgmChip::none).bytes();
    ASSERT_GE(b.size(), 0x81u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'V', 'g', 'm', ' '}));
    EXPECT_EQ(u32(b, 0x04), b.size() - 4);
    EXPECT_EQ(u32(b, 0x14), 0x81u - 0x14);
    EXPECT_EQ(u32(b, 0x08), 0x151u);
    EXPECT_EQ(u32(b, 0x18), 0u);
    EXPECT_EQ(u32(b, 0x34), 0x4Cu);
    EXPECT_EQ(u32(b, 0x50), 0u);
    EXPECT_EQ(u32(b, 0x5C), 0u);
    EXPECT_EQ(b[0x80], 0x66);
}

TEST(VgmWriter, Ymf262WritesWithTheirWaitsAndNoneAfterTheLast) {
    VgmWriter vgm(VgmChip::ymf262);
    vgm.add({0, 0, 0x04, 0x60});                 // sample 0: no wait before it
    vgm.add({20, 1, 0x05, 0x01});                // still sample 0
    vgm.add({1193182, 0, 0xB0, 0x31});           // sample 44100
    vgm.add({1193182 * 3, 1, 0xB0, 0x20});       // 88200 later: split at 65535
    Bytes b = vgm.bytes();
    EXPECT_EQ(commands_of(b), (Bytes{0x5E, 0x04, 0x60,                    //
                               0x5F, 0x05, 0x01,                    //
                               0x61, 0x44, 0xAC, 0x5E, 0xB0, 0x31,  // wait 44100
                               0x61, 0xFF, 0xFF, 0x61, 0x89, 0x58,  // 65535 + 22665
                               0x5F, 0xB0, 0x20, 0x66}));
    EXPECT_EQ(u32(b, 0x04), b.size() - 4);
    EXPECT_EQ(u32(b, 0x18), 132300u);
    EXPECT_EQ(vgm.total_samples(), 132300u);
    EXPECT_EQ(u32(b, 0x5C), 14318180u);
    EXPECT_EQ(u32(b, 0x50), 0u);
}

TEST(VgmWriter, Ym3812WritesUse5A) {
    VgmWriter vgm(VgmChip::ym3812);
    vgm.add({100, 0, 0x20, 0x01});
    vgm.add({1000, 0, 0x40, 0x10});
    Bytes b = vgm.bytes();
    EXPECT_EQ(commands_of(b),
              (Bytes{0x61, 0x03, 0x00, 0x5A, 0x20, 0x01, // wait 3
                     0x61, 0x21, 0x00, 0x5A, 0x40, 0x10, // wait 33
                     0x66}));
    EXPECT_EQ(u32(b, 0x50), 3579545u);
    EXPECT_EQ(u32(b, 0x5C), 0u);
    EXPECT_EQ(u32(b, 0x18), 36u);
}

// Title, system, creator and the chip in the notes; the title's UTF-8 as
// UTF-16, surrogate pairs included, and bytes that are no UTF-8 as U+FFFD.
TEST(VgmWriter, Gd3TagNamesTheTrackSystemChipAndCreator) {
    VgmWriter vgm(VgmChip::ymf262);
    vgm.add({100, 0, 0x20, 0x01});
    vgm.set_title("fr\xC3\xA8re \xF0\x9F\x8E\xB5 \xFF\xC3.ims");
    const auto strings = gd3_strings(vgm.bytes());
    ASSERT_EQ(strings.size(), 11u);
    EXPECT_EQ(strings[0], u"fr\u00E8re \U0001F3B5 \uFFFD\uFFFD.ims");
    EXPECT_EQ(strings[4], u"IBM PC");
    EXPECT_EQ(strings[9], u"talvo-render");
    EXPECT_EQ(strings[10], u"YMF262 (OPL3)");
    for (int i : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(strings[static_cast<std::size_t>(i)], u"");
    EXPECT_EQ(gd3_strings(VgmWriter(VgmChip::ym3812).bytes())[10], u"YM3812 (OPL2)");

    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xC0\x80", u"\uFFFD\uFFFD"},         // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate's own code
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"a\xE2\x82", u"a\uFFFD\uFFFD"},         // cut short
        {"\xE2\x82\xAC", u"\u20AC"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_of_utf8(c.utf8), c.utf16) << c.utf8;
}

} // namespace
} // namespace host::talvo
