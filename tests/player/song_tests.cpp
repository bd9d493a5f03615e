// The IMS loader: the fields it reads, where the names start, and what it
// keeps of files that are shorter or stranger than their header says.
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

using player::song;

// Loads go through a file and land in the global song, so a test has to look at song before
// free_song or another load changes it.
class Song : public PlayerTest {
protected:
    int load_bytes(const Bytes& bytes) {
        return player::load_song(put_file("SONG.IMS", bytes).c_str());
    }
    // Walks instrument_count entries, so a count taken unchecked from the file would show up as
    // extra names.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < song.instrument_count; ++i)
            out.emplace_back(song.instruments[i].name);
        return out;
    }
};

TEST_F(Song, ReadsHeaderMusicAndNames) {
    ImsFile ims;
    ims.ticks_per_beat = 24;
    // Four different bytes, so a swapped or dropped one changes the value read.
    ims.total_length = 0x12345678;
    ims.sound_mode = 2;
    ims.basic_tempo = 0x1234;
    ims.music = {0x90, 0x3C, 0x64, 0x00, 0xFC};
    ims.names = {"piano", "bass", "12345678"};
    ims.skipped_byte = 0x99; // whatever it is, the count follows it

    ASSERT_EQ(load_bytes(ims.bytes()), player::SONG_LOADED);

    EXPECT_EQ(player::header_ticks_per_beat(), 24);
    EXPECT_EQ(player::header_total_length(), 0x12345678);
    EXPECT_EQ(player::header_data_size(), 5);
    EXPECT_EQ(player::header_sound_mode(), 2);
    EXPECT_EQ(player::header_basic_tempo(), 0x1234);
    EXPECT_EQ(song.header[0], 0xA0); // the uninterpreted bytes are kept too
    EXPECT_EQ(song.music_size, 5);
    EXPECT_EQ(Bytes(song.music_data, song.music_data + 5), ims.music);
    EXPECT_EQ(names(), (std::vector<std::string>{"piano", "bass", "12345678"}));
    EXPECT_EQ(song.position, 0);
    EXPECT_EQ(song.playing, 0u);
    EXPECT_EQ(m.dos().open_file_count(), 0u);

    // After a successful load the memory stays taken until free_song, which has to give back every
    // block.
    player::free_song();
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
}

// Zero sizes make a complete file, not a damaged one.
TEST_F(Song, NoInstrumentsAndNoMusicAreFine) {
    ImsFile ims;
    ASSERT_EQ(load_bytes(ims.bytes()), player::SONG_LOADED);
    EXPECT_EQ(song.instrument_count, 0);
    EXPECT_EQ(song.music_size, 0);
    player::free_song();
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
}

TEST_F(Song, MissingFileAllocatesNothing) {
    EXPECT_EQ(player::load_song("C:\\NONE.IMS"), player::SONG_NOT_FOUND);
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
}

// What is kept of damaged files: a whole header is needed; music data and
// names are held as far as the file really has them.
TEST_F(Song, DamagedFilesGiveADefinedResult) {
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        std::int32_t music_size;
        std::vector<std::string> names;
    };
    // Builds a valid file and lets change alter it before it becomes bytes. Unaltered it has 96:
    // 71 of header, 4 of music, the skipped byte, 2 of count and two names of 9 each.
    auto with = [](auto change) {
        ImsFile ims;
        ims.music = {0x90, 0x3C, 0x64, 0x00};
        ims.names = {"piano", "bass"};
        change(ims);
        return ims.bytes();
    };
    auto cut = [](Bytes b, std::size_t size) {
        b.resize(size);
        return b;
    };
    const Bytes whole = with([](ImsFile&) {});
    // The results follow from that layout. Cut to 73 bytes, 2 of music remain. A size of 1000
    // takes all 25 bytes after the header as music and leaves no names. 0xFFFFFFF0 is -16 as a
    // signed number and is refused. With 3 bytes missing, the second name has 6 of its 9 and is
    // dropped, although the letters of "bass" are all there.
    const std::vector<Case> cases = {
        {"empty file", {}, player::SONG_DAMAGED, 0, {}},
        {"header cut short", cut(whole, 70), player::SONG_DAMAGED, 0, {}},
        {"negative music size", with([](ImsFile& i) { i.data_size_field = 0xFFFFFFF0; }),
         player::SONG_DAMAGED, 0, {}},
        {"music size beyond the file", with([](ImsFile& i) { i.data_size_field = 1000; }),
         player::SONG_LOADED, 4 + 1 + 2 + 18, {}},
        {"huge music size", with([](ImsFile& i) { i.data_size_field = 0x7FFFFFFF; }),
         player::SONG_LOADED, 25, {}},
        {"music cut short", cut(whole, 73), player::SONG_LOADED, 2, {}},
        {"no count after the music", cut(whole, 71 + 4 + 1), player::SONG_LOADED, 4, {}},
        {"count beyond the names", with([](ImsFile& i) { i.count_field = 500; }),
         player::SONG_LOADED, 4, {"piano", "bass"}},
        {"last name cut short", cut(whole, whole.size() - 3), player::SONG_LOADED, 4, {"piano"}},
        {"name without terminator", with([](ImsFile& i) { i.names = {"ABCDEFGHI"}; }),
         player::SONG_LOADED, 4, {"ABCDEFGH"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What the previous case left in song could otherwise pass for this one's result.
        player::reset_program_image();
        EXPECT_EQ(load_bytes(c.bytes), c.result);
        EXPECT_EQ(m.dos().open_file_count(), 0u);
        // A refused file must leave no blocks by itself, as free_song is not called for it.
        if (c.result != player::SONG_LOADED) {
            EXPECT_EQ(m.dos().heap_blocks(), 0u);
            continue;
        }
        EXPECT_EQ(song.music_size, c.music_size);
        EXPECT_EQ(names(), c.names);
        // Nothing larger than the file itself was taken.
        EXPECT_LE(m.dos().heap_in_use(), c.bytes.size() + 42 * c.names.size());
        player::free_song();
        EXPECT_EQ(m.dos().heap_blocks(), 0u);
    }
}

TEST_F(Song, ShortMemoryGivesBackWhatWasTaken) {
    ImsFile ims;
    ims.music = Bytes(100, 0x00);
    ims.names = {"piano", "bass"};
    // A limit of 10 is too small for the 100 bytes of music; 120 has room for them but not for the
    // instruments too, so the load fails with something already taken.
    for (std::size_t limit : {std::size_t{10}, std::size_t{120}}) {
        SCOPED_TRACE(limit);
        m.dos().heap_limit_bytes = limit;
        EXPECT_EQ(load_bytes(ims.bytes()), player::SONG_NO_MEMORY);
        EXPECT_EQ(m.dos().heap_blocks(), 0u);
        EXPECT_EQ(m.dos().open_file_count(), 0u);
    }
}

} // namespace
} // namespace playertest
