// Which encoding a Korean text is in: UTF-8's exact forms, Johab's sound
// fields, CP949's lead and trail ranges, and the order auto decides in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/common/text_encoding.h"

namespace host {
namespace {

// The verdict in `expected` is for the whole of `bytes`; `what` goes into the failure message and
// tells which row of a table broke.
struct Case {
    const char* what;
    std::string bytes;
    bool expected;
};

// The rejected rows are forms that would decode if only the bit pattern were looked at: C0 80 is
// zero in two bytes where one is enough, ED A0 80 is U+D800, and F4 90 80 80 is 110000h, one past
// the last code point.
TEST(TextEncoding, Utf8InItsShortestFormsOnly) {
    const std::vector<Case> cases = {
        {"ASCII", "abc\r\n", true},
        {"Hangul", "\xED\x95\x9C\xEA\xB8\x80", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"lone trail", "\x80", false},
        {"overlong two", "\xC0\x80", false},
        {"overlong three", "\xE0\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "a\xEA\xB0", false},
        {"bad continuation", "\xEA\x41\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_utf8(c.bytes), c.expected) << c.what;
}

// A Hangul code is a 16-bit word, lead byte first: the top bit set, then five bits each for
// initial, medial and final. 8861h splits into 2, 3, 1 and passes; C7D1h splits into 17, 30, 17
// and fails on its medial.
TEST(TextEncoding, JohabCodesNameSoundsThatExist) {
    const std::vector<Case> cases = {
        {"ga han geul", "\x88\x61\xD0\x65\x8B\x69", true},
        {"the fill code", "\x84\x41", true},
        {"symbol and Hanja", "\xD9\xBE\xF7\xD3", true},
        {"medial 30 (an EUC-KR syllable)", "\xC7\xD1", false},
        {"final 0", "\x88\x60", false},
        {"final 18", "\x88\x72", false},
        {"trail 7Fh", "\x88\x7F", false},
        {"lead 83h", "\x83\x61", false},
        {"lead DFh", "\xDF\x91", false},
        {"Hanja trail 80h", "\xE0\x80", false},
        {"lead at the end", "a\x88", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_johab(c.bytes).valid, c.expected) << c.what;
    // Of three two-byte codes only 8861h counts: 8441h is the fill code and D9BEh a symbol. The
    // literal is split before the "a" because a hex escape would take that letter as another
    // digit.
    EXPECT_EQ(check_johab("\x88\x61\x84\x41\xD9\xBE"
                          "a")
                  .hangul_codes,
              1u);
}

// The trail range depends on the lead: 41h is accepted after 81h but refused after C7h.
TEST(TextEncoding, Cp949LeadsAndTrails) {
    const std::vector<Case> cases = {
        {"han geul", "\xC7\xD1\xB1\xDB", true},
        {"extension syllable", "\x94\xEE", true},
        {"extension with a letter trail", "\x81\x41", true},
        {"letter trail on a KS X 1001 row", "\xC7\x41", false},
        {"trail 5Bh", "\x81\x5B", false},
        {"lead FFh", "\xFF\xA1", false},
        {"lead at the end", "\xC7", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_cp949(c.bytes), c.expected) << c.what;
}

TEST(TextEncoding, AutoTakesUtf8ThenJohabWithHangulThenEucKr) {
    const std::vector<std::pair<std::string, DetectedEncoding>> cases = {
        {"", DetectedEncoding::ascii},
        {"plain\r\n", DetectedEncoding::ascii},
        {"\xED\x95\x9C\xEA\xB8\x80\n", DetectedEncoding::utf8},
        // Both valid UTF-8 and a Johab syllable: UTF-8.
        {"\xC3\xAC", DetectedEncoding::utf8},
        {"\x88\x61\xD0\x65\x8B\x69\r\n", DetectedEncoding::johab},
        {"\xC7\xD1\xB1\xDB\r\n", DetectedEncoding::euc_kr},
        {"\x94\xEE \xC7\xD1\xB1\xDB", DetectedEncoding::euc_kr},
        // Johab without Hangul is not told from EUC-KR's symbols: EUC-KR.
        {"\xD9\xE6", DetectedEncoding::euc_kr},
        {"\xFF\xFE\x00\x41", DetectedEncoding::unknown},
        // UTF-8 cut in its last character, or with a bad byte in a thousand.
        {"\xED\x95\x9C\xEA\xB8", DetectedEncoding::utf8},
        {std::string(2000, 'a') + "\xED\x95\x9C\xEA\xB8\x80\xFF", DetectedEncoding::utf8},
        // Two bad bytes in a thousand is another encoding, or none.
        {std::string(900, 'a') + "\xED\x95\x9C\xEA\xB8\x80\xFF\xFF", DetectedEncoding::unknown},
        // EUC-KR is never taken for damaged UTF-8: it has no UTF-8 characters.
        {std::string(5000, 'a') + "\xC7\xD1", DetectedEncoding::euc_kr},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(detect_korean_encoding(bytes), expected) << testing::PrintToString(bytes);
}

TEST(TextEncoding, Utf16WithItsMarkAsUtf8) {
    const struct {
        std::string bytes;
        std::optional<std::string> utf8;
        std::size_t invalid;
    } cases[] = {
        {std::string("\xFF\xFEH\0\x5C\xD5", 6), "H\xED\x95\x9C", 0},
        {std::string("\xFE\xFF\0H\xD5\x5C", 6), "H\xED\x95\x9C", 0},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", 0}, // a pair
        {std::string("\xFF\xFE\x3D\xD8H\0", 6), "?H", 1},                        // unpaired
        {std::string("\xFF\xFEH\0I", 5), "H?", 1},                                 // half a unit
        {"plain", std::nullopt, 0},
        {"\xFF", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto text = utf8_of_utf16(c.bytes);
        ASSERT_EQ(text.has_value(), c.utf8.has_value()) << testing::PrintToString(c.bytes);
        if (!text) continue;
        EXPECT_EQ(text->utf8, *c.utf8);
        EXPECT_EQ(text->invalid, c.invalid);
    }
}

} // namespace
} // namespace host
