// The song's own title from its header, in UTF-8, or its file's name.
#include <gtest/gtest.h>

#include <string>

#include "host/talvo/song_title.h"
#include "tests/player/song_files.h"
#include "tests/support/scratch_dir.h"

namespace host::talvo {
namespace {

// A header of 71 bytes with the title field as given.
std::string header_with(const std::string& field) {
    std::string header(71, '\0');
    // Overwrites as many bytes as the field holds, so a field that fits leaves the header at 71
    // bytes and the zeros after it end a short title.
    header.replace(IMS_TITLE_OFFSET, field.size(), field);
    return header;
}

TEST(SongTitle, FromTheHeaderInUtf8) {
    struct Case {
        const char* what;
        std::string field;
        std::string title;
    };
    // The same two syllables arrive in three encodings. The case with an inner 0 gives its length,
    // 8, because a string built from the bare literal would already stop at "Ode".
    for (const Case& c : {
             Case{"ASCII, spaces trimmed", "  Ode to Joy  ", "Ode to Joy"},
             Case{"Johab", "\xD0\x65\x8B\x69\x20\x91\xA1\x9C\x81", "한글 노래"},
             Case{"EUC-KR", "\xB3\xEB\xB7\xA1", "노래"},
             Case{"UTF-8", "노래", "노래"},
             Case{"up to the first 0", std::string("Ode\0junk", 8), "Ode"},
             Case{"all 30 bytes", std::string(30, 'x'), std::string(30, 'x')},
             Case{"blank", "    ", ""},
             Case{"control bytes", "Ode\x07", ""},
             Case{"no Korean text", "\xFF\xFF\x80", ""},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ims_title(header_with(c.field)), c.title);
    }
    // Dropping just the last byte leaves "Ode" in place, so the empty result comes from the
    // length.
    EXPECT_EQ(ims_title(header_with("Ode").substr(0, 70)), ""); // shorter than a header
}

TEST(SongTitle, FileNameWhenTheHeaderHasNone) {
    testsupport::ScratchDir dir;
    playertest::ImsFile ims;
    ims.title = "Frere Jacques";
    const auto titled = dir.write("a.ims", ims.bytes());
    // The second file differs from the first in its title alone.
    ims.title.clear();
    const auto untitled = dir.write("b.ims", ims.bytes());
    EXPECT_EQ(song_title(titled.string()), "Frere Jacques");
    EXPECT_EQ(song_title(untitled.string()), "b.ims");
    // Nothing wrote none.ims, so the fallback must not depend on opening the file.
    EXPECT_EQ(song_title((dir / "none.ims").string()), "none.ims");
    EXPECT_EQ(song_title(dir.path().string()), dir.path().filename().string()); // a folder
}

} // namespace
} // namespace host::talvo
