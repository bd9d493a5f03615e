// Texts and names to Johab through iconv: what becomes '?' and is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/johab_conversion.h"

namespace host {
namespace {

// "ga han geul" in each encoding.
const std::string GA_HAN_GEUL_UTF8 = "\xEA\xB0\x80\xED\x95\x9C\xEA\xB8\x80";
const std::string GA_HAN_GEUL_JOHAB = "\x88\x61\xD0\x65\x8B\x69";
const std::string GA_HAN_GEUL_CP949 = "\xB0\xA1\xC7\xD1\xB1\xDB";

TEST(JohabConversion, TextsWithWhatJohabLacksCounted) {
    struct Case {
        const char* what;
        std::string bytes;
        TextEncoding from;
        std::string johab;
        std::size_t unmappable, invalid;
    };
    const std::vector<Case> cases = {
        {"UTF-8", GA_HAN_GEUL_UTF8 + "\r\n", TextEncoding::utf8, GA_HAN_GEUL_JOHAB + "\r\n", 0, 0},
        {"CP949", GA_HAN_GEUL_CP949 + "\n", TextEncoding::euc_kr, GA_HAN_GEUL_JOHAB + "\n", 0, 0},
        {"CP949 extension", "\x94\xEE", TextEncoding::euc_kr, "\xA6\xCA", 0, 0},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a",
         TextEncoding::utf8, "a", 0, 0},
        {"emoji",
         "a\xF0\x9F\x98\x80"
         "b\xF0\x9F\x98\x81",
         TextEncoding::utf8, "a?b?", 2, 0},
        {"not UTF-8",
         "a\xFF"
         "b",
         TextEncoding::utf8, "a?b", 0, 1},
        {"cut at the end", "a\xEA\xB0", TextEncoding::utf8, "a?", 0, 1},
        {"Johab as it is", "\x88\x60\xFF", TextEncoding::johab, "\x88\x60\xFF", 0, 0},
        {"nothing", "", TextEncoding::utf8, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = convert_to_johab(c.bytes, c.from);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value().bytes, c.johab);
        EXPECT_EQ(r.value().unmappable, c.unmappable);
        EXPECT_EQ(r.value().invalid, c.invalid);
    }
}

TEST(JohabConversion, FileNamesOnlyWhenEveryCharacterConverts) {
    EXPECT_EQ(johab_file_name(GA_HAN_GEUL_UTF8 + ".txt"), GA_HAN_GEUL_JOHAB + ".txt");
    EXPECT_EQ(johab_file_name("plain.txt"), std::nullopt);
    EXPECT_EQ(johab_file_name(GA_HAN_GEUL_UTF8 + "\xF0\x9F\x98\x80.txt"), std::nullopt);
    EXPECT_EQ(johab_file_name(GA_HAN_GEUL_CP949 + ".txt"), std::nullopt);
}

} // namespace
} // namespace host
