// The event sequencer: each kind of event against the driver calls it
// must make, the delays, running status, the song's end, and music data
// that runs out in the middle of an event.
#include "tests/player/player_fixture.h"

#include <functional>

namespace playertest {
namespace {

using player::sequencer_step;
using player::song;

// Song instruments: 0 "piano" (in the bank), 1 "missing" (not).
const std::vector<std::string> SONG_NAMES = {"piano", "missing"};
const BnkFile BANK = BnkFile::sorted({"piano"});

class Sequencer : public PlayerTest {
protected:
    void start(const Bytes& music, std::int32_t total_length = 0x7FFFFFFF) {
        ImsFile ims;
        ims.music = music;
        ims.names = SONG_NAMES;
        ims.total_length = total_length;
        start_driver();
        load(ims, BANK);
    }
};

TEST_F(Sequencer, RoadOfOneEvent) {
    // The default instrument in voice 3, melodic mode.
    start({0x93, 0x3C, 0x64, 0x18});
    EXPECT_EQ(sequencer_step(), 24);
    EXPECT_EQ(regs(), (std::vector<Reg>{{0x48, 0x4F}, {0x4B, 0x0E}, {0xA3, 0x57}, {0xB3, 0x31}}));
    EXPECT_EQ(song.running_status, 0x93u);
    EXPECT_EQ(song.position, 4);
}

// Each event makes exactly the driver calls of the right-hand column, in
// that order: the chip sees the same writes as from those calls alone.
TEST_F(Sequencer, EventsMakeTheirDriverCalls) {
    using namespace fmdriver;
    const auto piano = test_record(0);
    struct Case {
        const char* what;
        Bytes music;
        std::function<void()> calls;
        std::int32_t delay;
        std::int32_t position;
    };
    const std::vector<Case> cases = {
        {"note on", {0x95, 0x40, 0x50, 0x02},
         [] { fm_set_voice_volume(5, 0x50); fm_note_on(5, 0x40); }, 2, 4},
        {"note on, velocity 0 stops", {0x95, 0x40, 0x00, 0x02}, [] { fm_note_off(5); }, 2, 4},
        {"note on, velocity 0x80 masks to 0", {0x95, 0x40, 0x80, 0x02}, [] { fm_note_off(5); }, 2,
         4},
        {"note on, data masked to 7 bits", {0x90, 0xBC, 0xE4, 0x00},
         [] { fm_set_voice_volume(0, 0x64); fm_note_on(0, 0x3C); }, 0, 4},
        {"note off with velocity strikes again", {0x82, 0x3C, 0x40, 0x01},
         [] { fm_note_off(2); fm_set_voice_volume(2, 0x40); fm_note_on(2, 0x3C); }, 1, 4},
        {"note off, velocity 0", {0x82, 0x3C, 0x00, 0x01}, [] { fm_note_off(2); }, 1, 4},
        {"volume", {0xA7, 0x33, 0x05}, [] { fm_set_voice_volume(7, 0x33); }, 5, 3},
        {"controller skipped", {0xB0, 0x07, 0x7F, 0x03}, [] {}, 3, 4},
        {"program change", {0xC1, 0x00, 0x00},
         [&] { fm_set_voice_timbre(1, piano.data() + 2); }, 0, 3},
        {"program change, instrument not in the bank", {0xC1, 0x01, 0x00}, [] {}, 0, 3},
        {"program change, beyond the song's instruments", {0xC1, 0x05, 0x00}, [] {}, 0, 3},
        {"program change, 7 bits", {0xC1, 0x80, 0x00},
         [&] { fm_set_voice_timbre(1, piano.data() + 2); }, 0, 3},
        {"channel pressure skipped", {0xD3, 0x40, 0x09}, [] {}, 9, 3},
        {"pitch bend", {0xE4, 0x01, 0x02, 0x00}, [] { fm_set_voice_pitch(4, 0x101); }, 0, 4},
        {"pitch bend, full up", {0xE4, 0x7F, 0x7F, 0x00}, [] { fm_set_voice_pitch(4, 0x3FFF); },
         0, 4},
        {"voice 15 passed on", {0x9F, 0x3C, 0x64, 0x00},
         [] { fm_set_voice_volume(15, 0x64); fm_note_on(15, 0x3C); }, 0, 4},
        {"system exclusive skipped whole", {0xF0, 0x01, 0x7F, 0x00, 0x02, 0xF7, 0x04}, [] {}, 4, 7},
        {"unrecognised status: delay from the last byte skipped",
         {0xF1, 0x05, 0x06, 0x90, 0x3C}, [] {}, 6, 3},
        {"unrecognised status: delay at a DELAY_EXTEND", {0xF1, 0x05, 0xF8, 0x02, 0x90}, [] {},
         242, 4},
        {"unrecognised status: delay is the status byte", {0xF1, 0x90, 0x3C}, [] {}, 0xF1, 1},
        {"data before any status byte", {0x05, 0x06, 0x93, 0x3C}, [] {}, 6, 2},
        {"0xF7 where an event is expected", {0xF7, 0x10, 0x80}, [] {}, 0x10, 2},
        {"delay F8 F8 10", {0xB0, 0x00, 0x00, 0xF8, 0xF8, 0x10}, [] {}, 496, 6},
        {"0xFC in a delay is 252 ticks", {0xB0, 0x00, 0x00, 0xFC, 0xFC}, [] {}, 252, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The calls alone, on a fresh driver.
        fmdriver::driver_image = fmdriver::DriverImage{};
        start_driver();
        c.calls();
        const auto expected = regs();

        player::reset_program_image();
        start(c.music);
        EXPECT_EQ(sequencer_step(), c.delay);
        EXPECT_EQ(regs(), expected);
        EXPECT_EQ(song.position, c.position);
        EXPECT_EQ(song.playing, 1u);
    }
}

TEST_F(Sequencer, RunningStatusCarriesOverAndStatusBytesAreKeptUnlessF0OrFC) {
    start({0x93, 0x3C, 0x64, 0x00, 0x3E, 0x50, 0x00, 0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00,
           0x40, 0x30, 0x00});
    sequencer_step();
    chip->clear_writes();
    EXPECT_EQ(sequencer_step(), 0);
    EXPECT_EQ(fmdriver::pitch.voice_note[3], 0x3E - 12);
    EXPECT_EQ(fmdriver::volumes.voice_volume[3], 0x50);
    EXPECT_EQ(sequencer_step(), 0); // the tempo event
    EXPECT_EQ(song.running_status, 0x93u);
    sequencer_step();
    EXPECT_EQ(fmdriver::pitch.voice_note[3], 0x40 - 12);
}

TEST_F(Sequencer, TempoEventSetsTheRateAndConsumesItsSixthByteWhatever) {
    // T = 120, P = 48: I = 1, F = 64 is 180 beats a minute, 144 ticks a second.
    start({0xF0, 0x7F, 0x00, 0x01, 0x40, 0x33, 0x07, 0xFC});
    EXPECT_EQ(sequencer_step(), 7);
    EXPECT_EQ(player::timer.timer_divisor, 8285);
    EXPECT_EQ(m.pit().divisor(), 8285u);
    EXPECT_EQ(song.position, 7);
    EXPECT_TRUE(regs().empty());
}

TEST_F(Sequencer, DelaysAddUpToTheEndOfTheSong) {
    // Delays 10 and 20 against a total length of 30: the third event is
    // never executed, even though it is there.
    start({0xB0, 0, 0, 10, 0xB0, 0, 0, 20, 0x90, 0x3C, 0x64, 0x00}, 30);
    EXPECT_EQ(sequencer_step(), 10);
    EXPECT_EQ(sequencer_step(), 20);
    EXPECT_EQ(sequencer_step(), 1);
    EXPECT_EQ(song.playing, 0u);
    EXPECT_EQ(song.position, 8);
    EXPECT_EQ(song.elapsed_ticks, 30);
    EXPECT_TRUE(regs().empty());
    // Stopped stays stopped.
    EXPECT_EQ(sequencer_step(), 1);
    EXPECT_EQ(song.elapsed_ticks, 30);
}

TEST_F(Sequencer, SongEndsAtFCAtTheEndOfTheDataOrAtOnceWithLengthZero) {
    int told = 0;
    player::song_end_listener = [](void* count) { ++*static_cast<int*>(count); };
    player::song_end_context = &told;

    start({0xFC, 0x90, 0x3C, 0x64, 0x00});
    EXPECT_EQ(sequencer_step(), 0);
    EXPECT_EQ(song.playing, 0u);
    EXPECT_EQ(song.position, 0);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(sequencer_step(), 1);
    EXPECT_EQ(told, 1);

    player::reset_program_image();
    start({0xB0, 0x00, 0x00, 0x05});
    EXPECT_EQ(sequencer_step(), 5);
    EXPECT_EQ(sequencer_step(), 1);
    EXPECT_EQ(song.playing, 0u);

    for (auto [music, length] : {std::pair{Bytes{}, 100}, std::pair{Bytes{0x90, 0x3C, 0x64, 0}, 0},
                                 std::pair{Bytes{0x90, 0x3C, 0x64, 0}, -5}}) {
        player::reset_program_image();
        start(music, length);
        chip->clear_writes();
        EXPECT_EQ(sequencer_step(), 1);
        EXPECT_EQ(song.playing, 0u);
        EXPECT_TRUE(regs().empty());
    }
}

// Music data that ends inside an event or its delay: nothing past the end
// is read, a cut event is not executed and the song stops.
TEST_F(Sequencer, DataEndingInsideAnEventStopsTheSong) {
    struct Case {
        const char* what;
        Bytes music;
        bool executed;       // the event's driver calls were made
        std::int32_t first;  // what the first step returns
        bool still_playing;  // after the first step
    };
    const std::vector<Case> cases = {
        {"note without its velocity", {0x90, 0x3C}, false, 1, false},
        {"status byte alone", {0x93}, false, 1, false},
        {"data before any status byte, to the end", {0x3C}, false, 1, false},
        {"event without its delay", {0x90, 0x3C, 0x64}, true, 0, true},
        {"delay of DELAY_EXTEND bytes only", {0x90, 0x3C, 0x64, 0xF8, 0xF8}, true, 480, true},
        {"tempo event without its terminator", {0xF0, 0x7F, 0x00, 0x01, 0x00}, false, 1, false},
        {"tempo id cut short", {0xF0, 0x7F}, false, 1, false},
        {"system exclusive without 0xF7", {0xF0, 0x01, 0x02, 0x03}, false, 1, false},
        {"unrecognised data to the end", {0xF1, 0x01, 0x02}, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player::reset_program_image();
        // The music data sits at the very end of its heap block, so a read
        // past it is caught under the address sanitizer.
        start(c.music);
        const std::int32_t divisor = player::timer.timer_divisor;
        EXPECT_EQ(sequencer_step(), c.first);
        EXPECT_EQ(!regs().empty(), c.executed);
        EXPECT_EQ(player::timer.timer_divisor, divisor); // no tempo from a cut event
        EXPECT_EQ(song.playing, c.still_playing ? 1u : 0u);
        EXPECT_LE(song.position, song.music_size);
        // The next step finds the end.
        EXPECT_EQ(sequencer_step(), 1);
        EXPECT_EQ(song.playing, 0u);
    }
}

TEST_F(Sequencer, LongDelaysDoNotOverflowTheTickSum) {
    Bytes music{0xB0, 0x00, 0x00};
    music.insert(music.end(), 20000, 0xF8);
    music.push_back(0x01);
    music.insert(music.end(), {0xB0, 0x00, 0x00, 0x01});
    start(music);
    EXPECT_EQ(sequencer_step(), 20000 * 240 + 1);
    song.elapsed_ticks = 0x7FFFFFF0; // as if after a very long song
    EXPECT_EQ(sequencer_step(), 1);   // the length is reached, without signed overflow
    EXPECT_EQ(song.playing, 0u);
}

} // namespace
} // namespace playertest
