#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/bnk_layout.h"
#include "player/bank.h"

namespace host::bnk {
namespace {

// The player's own order (player/bank.cpp) and the shared one agree on
// every pair of short names, so that the host's and the tools' searches
// find what the player finds.
TEST(BnkLayout, NameOrderIsThePlayers) {
    std::vector<std::string> names = {"", "a", "A", "ab", "aB", "Ab", "abc", "piano", "PIANO1"};
    for (int b = 1; b < 256; ++b) names.push_back(std::string(1, static_cast<char>(b)));
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            const int shared = compare_names(a, b);
            const int players = player::compare_names(a.c_str(), b.c_str());
            EXPECT_EQ(shared < 0, players < 0) << a << " " << b;
            EXPECT_EQ(shared == 0, players == 0) << a << " " << b;
        }
    }
    // A zero byte ends a name, as in the file.
    EXPECT_EQ(compare_names(std::string_view("ab\0c", 4), "AB"), 0);
}

TEST(BnkLayout, SearchFindsEachSortedNameAndStopsAtAnUnreadableEntry) {
    const std::vector<std::string> sorted = {"bass", "Drum", "flute", "harp", "piano", "violin"};
    const auto at = [&sorted](std::size_t i) { return std::optional<std::string_view>(sorted[i]); };
    for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(search(sorted.size(), sorted[i], at), i);
    EXPECT_EQ(search(sorted.size(), "DRUM", at), 1u);
    EXPECT_EQ(search(sorted.size(), "cello", at), std::nullopt);
    // Only the first M entries are searched.
    EXPECT_EQ(search(3, "piano", at), std::nullopt);
    EXPECT_EQ(search(0, "bass", at), std::nullopt);
    std::size_t reads = 0;
    const auto unreadable = [&reads](std::size_t) {
        ++reads;
        return std::optional<std::string_view>();
    };
    EXPECT_EQ(search(sorted.size(), "harp", unreadable), std::nullopt);
    EXPECT_EQ(reads, 1u);
}

} // namespace
} // namespace host::bnk
