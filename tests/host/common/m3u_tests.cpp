// m3u and m3u8 playlists: the songs they name, in order, from the list's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/m3u.h"
#include "tests/support/scratch_dir.h"

namespace host {
namespace {

TEST(M3u, SongsTitlesAndWhatIsPassedOver) {
    // Mixes what real lists contain: a byte order mark, CRLF and bare LF endings, a blank line, a
    // comment, spaces around a name, and a last line with no newline.
    const std::string text =
        "\xEF\xBB\xBF#EXTM3U\r\n"
        "#EXTINF:95,Frere Jacques\r\n"
        "frere.ims\r\n"
        "\r\n"
        "# a comment\n"
        "  sub/ode.ims  \n"
        "/abs/song.ims\n"
        "#EXTINF:-1,\n"
        "../up.ims";
    const auto entries = parse_m3u(text, "/music/lists");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, "/music/lists/frere.ims");
    EXPECT_EQ(entries[0].title, "Frere Jacques");
    EXPECT_EQ(entries[1].path, "/music/lists/sub/ode.ims");
    EXPECT_FALSE(entries[1].title); // a title is for the next song only
    EXPECT_EQ(entries[2].path, "/abs/song.ims");
    // The ".." is resolved in the result: /music/lists/../up.ims becomes /music/up.ims.
    EXPECT_EQ(entries[3].path, "/music/up.ims");
    EXPECT_FALSE(entries[3].title); // an empty one is none
    EXPECT_TRUE(parse_m3u("", "x").empty());
}

// Plain songs pass through as given, and a playlist is replaced by its songs at the same position.
// Any list that cannot be read or that names another list fails the whole expansion.
TEST(M3u, ListsExpandInPlaceAndBadOnesAreRefused) {
    testsupport::ScratchDir dir;
    // The upper-case ending also checks that the extension is matched without regard to case.
    const auto list = dir.write("a.M3U8", std::string_view("one.ims\n#EXTINF:1,Two\ntwo.ims\n"));
    const auto expanded =
        expand_playlists({"first.ims", list.string(), "last.ims"});
    ASSERT_TRUE(expanded.ok()) << expanded.error();
    std::vector<std::string> paths;
    for (const auto& e : expanded.value()) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"first.ims", (dir / "one.ims").string(),
                                               (dir / "two.ims").string(), "last.ims"}));
    // Index 2 is two.ims: first.ims is 0 and one.ims, which has no title, is 1.
    EXPECT_EQ(expanded.value()[2].title, "Two");

    // The inner list exists and expands well by itself, so only the nesting can be the reason for
    // the refusal.
    const auto nested = dir.write("b.m3u", std::string_view("a.M3U8\n"));
    const auto refused = expand_playlists({nested.string()});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("names another playlist"), std::string::npos);
    const auto missing = expand_playlists({(dir / "none.m3u").string()});
    ASSERT_FALSE(missing.ok());
    // The message must name the file, so that a user who gave several lists knows which one
    // failed.
    EXPECT_NE(missing.error().find("none.m3u: "), std::string::npos) << missing.error();
    EXPECT_FALSE(expand_playlists({dir.path().string() + "/x.m3u"}).ok());
    EXPECT_TRUE(is_playlist("A.M3U") && is_playlist("b.m3u8") && !is_playlist("c.ims"));
}

} // namespace
} // namespace host
