#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fontbuild/han_reading.h"

namespace {

using fontbuild::Cell16;
using fontbuild::GreyImage;
using fontbuild::ReadingTally;

// A little-endian .mo catalogue of (msgid, msgstr) pairs, in order.
std::vector<std::uint8_t> mo_file(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::uint8_t> bytes;
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    std::uint32_t text = translations + 8 * n;
    word(0x950412DE);
    word(0);
    word(n);
    word(originals);
    word(translations);
    word(0); // no hash table
    word(0);
    std::string strings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids, strs;
    for (const auto& [id, str] : entries) {
        ids.push_back({static_cast<std::uint32_t>(id.size()),
                       text + static_cast<std::uint32_t>(strings.size())});
        strings += id + '\0';
    }
    for (const auto& [id, str] : entries) {
        strs.push_back({static_cast<std::uint32_t>(str.size()),
                        text + static_cast<std::uint32_t>(strings.size())});
        strings += str + '\0';
    }
    for (const auto& [length, offset] : ids) {
        word(length);
        word(offset);
    }
    for (const auto& [length, offset] : strs) {
        word(length);
        word(offset);
    }
    bytes.insert(bytes.end(), strings.begin(), strings.end());
    return bytes;
}

TEST(HanReading, Utf8DecodesAndSkipsMalformedBytes) {
    EXPECT_EQ(fontbuild::decode_utf8("a가\xED\x9E\xA3"), U"a가힣");
    EXPECT_EQ(fontbuild::decode_utf8("\xFF"
                                     "b\xEA\xB0"),
              U"b"); // a stray byte, a cut sequence
    EXPECT_EQ(fontbuild::decode_utf8("\xEA"
                                     "A"),
              U"A"); // a lead byte without its trail
}

TEST(HanReading, CatalogueTranslationsWithoutTheHeader) {
    const auto texts =
        fontbuild::mo_translations(mo_file({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                            {"file", "파일"},
                                            {"one\0many", std::string("하나\0여럿", 13)}}));
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (std::vector<std::string>{"파일", "하나", "여럿"}));

    std::vector<std::uint8_t> broken = mo_file({{"file", "파일"}});
    broken[32] = 0xFF; // the original's offset past the end
    EXPECT_FALSE(fontbuild::mo_translations(broken));
    EXPECT_FALSE(fontbuild::mo_translations({0x12, 0x34}));
    std::vector<std::uint8_t> not_mo = mo_file({{"file", "파일"}});
    not_mo[0] = 0;
    EXPECT_FALSE(fontbuild::mo_translations(not_mo));
}

TEST(HanReading, ProseLinesAreHangulWordsPackedInOrder) {
    struct Case {
        const char* what;
        std::u32string text;
        std::vector<std::u32string> lines;
    };
    const Case cases[] = {
        {"words apart by one space", U"파일을  열\n수.", {U"파일을 열 수"}},
        {"anything else breaks a word", U"파일(%s)을 열기", {U"파일 을 열기"}},
        {"a full line starts another", U"가나다 라마 바사아자", {U"가나다 라마", U"바사아자"}},
        {"short lines left out", U"가 나다라마바사", {U"나다라마바사"}},
        {"a word longer than a line left out", U"가나다라마바사아 자차", {U"자차"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fontbuild::prose_lines(c.text, 6, 2), c.lines) << c.what;

    const std::vector<std::u32string> pool{U"가", U"나", U"다", U"라", U"마", U"바"};
    EXPECT_EQ(fontbuild::spread_sample(pool, 3),
              (std::vector<std::u32string>{U"가", U"다", U"마"}));
    EXPECT_EQ(fontbuild::spread_sample(pool, 10), pool);
}

TEST(HanReading, ALineIsACellASyllableAndHalfACellASpace) {
    Cell16 corner{};
    corner[0] = 0x8000; // the top left pixel
    const GreyImage line = fontbuild::draw_line(U"가 나", [&](char32_t) { return corner; });
    EXPECT_EQ(line.width, 8 + 16 + 8 + 16 + 8);
    EXPECT_EQ(line.height, 32);
    auto at = [&](int x, int y) { return line.grey[static_cast<std::size_t>(y * line.width + x)]; };
    EXPECT_EQ(at(8, 8), 0);      // the first syllable's ink
    EXPECT_EQ(at(8 + 24, 8), 0); // the second's, after the space
    EXPECT_EQ(at(9, 8), 255);
    int ink = 0;
    for (std::uint8_t g : line.grey)
        ink += g == 0;
    EXPECT_EQ(ink, 2);
}

TEST(HanReading, ScaleAndBlurSpreadsInkAndKeepsItsAmount) {
    GreyImage dot{5, 5, std::vector<std::uint8_t>(25, 255)};
    dot.grey[12] = 0; // the middle
    const GreyImage sharp = fontbuild::scale_and_blur(dot, 4, 0.0);
    ASSERT_EQ(sharp.width, 20);
    ASSERT_EQ(sharp.height, 20);
    int inked = 0;
    for (std::uint8_t g : sharp.grey)
        inked += g == 0;
    EXPECT_EQ(inked, 16); // 4 x 4, nothing blurred

    const GreyImage soft = fontbuild::scale_and_blur(dot, 4, 1.5);
    double ink = 0;
    for (std::uint8_t g : soft.grey)
        ink += (255 - g) / 255.0;
    EXPECT_NEAR(ink, 16.0, 0.5);
    auto at = [&](int x, int y) { return soft.grey[static_cast<std::size_t>(y * soft.width + x)]; };
    EXPECT_GT(at(9, 9), 0);              // the middle is no longer solid
    EXPECT_LT(at(9, 9), at(6, 9));       // and darker than beside it
    EXPECT_NEAR(at(6, 9), at(13, 9), 1); // evenly on both sides
    EXPECT_EQ(at(0, 0), 255);            // far off, paper
}

TEST(HanReading, ErrorsAreEditsInSyllablesAndNameWhatWasMisread) {
    struct Case {
        const char* what;
        std::u32string truth, read;
        std::int64_t syllables, errors;
    };
    const Case cases[] = {
        {"exact, spaces aside", U"파일 열기", U"파 일열기\n", 4, 0},
        {"one misread", U"원을 보다", U"뭔을 보다", 4, 1},
        {"one left out", U"원을 보다", U"원을보", 4, 1},
        {"one read in addition", U"원을", U"원을.", 2, 1},
        {"nothing read", U"원을", U"", 2, 2},
    };
    for (const Case& c : cases) {
        ReadingTally t;
        t.add(c.truth, c.read);
        EXPECT_EQ(t.syllables, c.syllables) << c.what;
        EXPECT_EQ(t.errors, c.errors) << c.what;
    }

    ReadingTally t;
    t.add(U"원을 보다", U"뭔을 보");
    t.add(U"원", U"원");
    EXPECT_EQ(t.errors, 2);
    EXPECT_EQ(t.syllables, 5);
    EXPECT_DOUBLE_EQ(t.error_rate(), 0.4);
    EXPECT_EQ(t.seen.at(U'원'), 2);
    EXPECT_EQ(t.misread.at(U'원'), 1);
    EXPECT_EQ(t.misread.at(U'다'), 1);
    EXPECT_EQ(t.read_as.at({U'원', U'뭔'}), 1);
    EXPECT_EQ(t.read_as.at({U'다', 0}), 1);
    EXPECT_FALSE(t.misread.contains(U'을'));

    ReadingTally both = t;
    both.add(t);
    EXPECT_EQ(both.errors, 4);
    EXPECT_EQ(both.read_as.at({U'원', U'뭔'}), 2);
}

TEST(HanReading, TesseractPagesEndWithAFormFeed) {
    EXPECT_EQ(fontbuild::split_pages("가\n\f\f나\n\f", 3),
              (std::vector<std::string>{"가\n", "", "나\n"}));
    // A short answer: the lines missing read as nothing.
    EXPECT_EQ(fontbuild::split_pages("가\f", 3), (std::vector<std::string>{"가", "", ""}));
    EXPECT_EQ(fontbuild::split_pages("", 2), (std::vector<std::string>{"", ""}));
}

} // namespace
