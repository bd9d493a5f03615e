#include <gtest/gtest.h>

#include <string_view>

#include "host/common/utf8.h"

namespace host {
namespace {

using Kind = Utf8Step::Kind;

// Each caller tells a cut-short sequence (the page's conversion makes one
// '?' of the rest) from a byte that is no UTF-8 (one '?' each).
TEST(Utf8, OneStepIsACharacterAnInvalidByteOrACutSequence) {
    const struct {
        std::string_view bytes;
        Kind kind;
        std::uint32_t code_point;
        std::size_t length;
    } cases[] = {
        {"A", Kind::character, 0x41, 1},
        {"\xC3\xA8", Kind::character, 0xE8, 2},
        {"\xE2\x82\xAC", Kind::character, 0x20AC, 3},
        {"\xF0\x9F\x8E\xB5", Kind::character, 0x1F3B5, 4},
        {"\xF4\x8F\xBF\xBF", Kind::character, 0x10FFFF, 4},
        {"\xC0\x80", Kind::invalid, 0, 1},         // overlong
        {"\xE0\x9F\xBF", Kind::invalid, 0, 1},     // overlong
        {"\xED\xA0\x80", Kind::invalid, 0, 1},     // a surrogate's own code
        {"\xF4\x90\x80\x80", Kind::invalid, 0, 1}, // past U+10FFFF
        {"\x80", Kind::invalid, 0, 1},             // a continuation byte alone
        {"\xFF", Kind::invalid, 0, 1},
        {"\xE2\x41\xAC", Kind::invalid, 0, 1},     // broken before the end
        {"\xE2\x82", Kind::cut, 0, 2},
        {"\xF0\x9F\x8E", Kind::cut, 0, 3},
    };
    for (const auto& c : cases) {
        const Utf8Step step = decode_utf8(c.bytes, 0);
        EXPECT_EQ(step.kind, c.kind) << c.bytes;
        EXPECT_EQ(step.code_point, c.code_point) << c.bytes;
        EXPECT_EQ(step.length, c.length) << c.bytes;
    }
}

TEST(Utf8, CleanTextKeepsCharactersAndReplacesEachStrayByte) {
    EXPECT_EQ(clean_utf8("fr\xC3\xA8re \xF0\x9F\x8E\xB5"), "fr\xC3\xA8re \xF0\x9F\x8E\xB5");
    EXPECT_EQ(clean_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(clean_utf8("a\xE2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(clean_utf8(""), "");
}

} // namespace
} // namespace host
