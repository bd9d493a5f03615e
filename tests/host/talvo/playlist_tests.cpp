// A playlist's order: next, previous, the end, loops and shuffled passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/talvo/playlist.h"

namespace host::talvo {
namespace {

// The songs played for a script of n (next) and p (previous), "." at the end.
std::string walk(PlaylistOrder order, const std::string& script) {
    std::string played;
    for (char step : script) {
        if (order.done()) break;
        played += static_cast<char>('0' + order.current());
        step == 'p' ? order.previous() : order.next();
    }
    if (order.done()) played += '.';
    return played;
}

TEST(Playlist, NextPreviousAndTheEnd) {
    const struct {
        std::size_t count;
        bool loop;
        const char* script;
        const char* played;
    } cases[] = {
        {3, false, "nnnn", "012."},
        {3, false, "pnpnnn", "001012."},
        {3, true, "nnnnp", "01201"},
        {3, true, "pn", "02"},
        {1, false, "pn", "00."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(walk(PlaylistOrder(c.count, c.loop, false, 1), c.script), c.played);
    }
    EXPECT_TRUE(PlaylistOrder(0, true, false, 1).done());
}

TEST(Playlist, EachShuffledPassPlaysEverySongOnce) {
    PlaylistOrder order(8, true, true, 7);
    std::vector<std::string> passes;
    for (int pass = 0; pass < 3; ++pass) {
        std::string played;
        for (int i = 0; i < 8; ++i) {
            played += static_cast<char>('0' + order.current());
            order.next();
        }
        passes.push_back(played);
        std::string sorted = played;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, "01234567");
    }
    // Eight songs in order three times running would be no shuffle.
    EXPECT_FALSE(passes[0] == "01234567" && passes[1] == "01234567" && passes[2] == "01234567");
    EXPECT_NE(passes[0], passes[1]);
}

} // namespace
} // namespace host::talvo
