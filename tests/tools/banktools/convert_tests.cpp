#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/bnktool/bnk_format.h"
#include "tools/midi2ims/ims_file.h"
#include "tools/midi2ims/midi_to_ims.h"
#include "tools/midi2ims/smf_writer.h"

namespace {

using namespace midi2ims;
using Bytes = std::vector<std::uint8_t>;

struct Converted {
    Conversion conversion;
    std::vector<ImsEvent> events;
    std::string report;
};

// Converts, then reads the music back the way the player does and checks
// what every song must hold: it decodes to its end, ends in FC, and its
// total length lets the sequencer reach that FC.
Converted convert(const std::vector<SmfTrack>& tracks, ConvertOptions options = {},
                  const banktools::BnkFile* bank = nullptr, std::uint16_t ticks_per_quarter = 480) {
    auto midi = parse_midi(build_smf(tracks, {1, ticks_per_quarter, true}));
    EXPECT_TRUE(midi.ok()) << midi.error();
    auto conversion = convert_midi(midi.value(), options, bank);
    EXPECT_TRUE(conversion.ok()) << conversion.error();
    Converted out{conversion.value(), {}, {}};
    for (const std::string& line : out.conversion.report) out.report += line + "\n";
    auto events = decode_music(out.conversion.song.music);
    EXPECT_TRUE(events.ok()) << events.error();
    out.events = events.value();
    EXPECT_FALSE(out.events.empty());
    if (out.events.empty()) return out;
    EXPECT_EQ(out.events.back().status, IMS_END_OF_SONG);
    std::uint64_t delays = 0;
    for (std::size_t i = 0; i + 1 < out.events.size(); ++i) delays += out.events[i].delay;
    EXPECT_LT(delays, out.conversion.song.total_ticks);
    return out;
}

// Each event with its status byte (also when running status left it out).
std::vector<Bytes> event_bytes(const Converted& c) {
    std::vector<Bytes> out;
    for (const ImsEvent& e : c.events) {
        Bytes b = {e.status};
        b.insert(b.end(), e.data.begin(), e.data.end());
        out.push_back(b);
    }
    return out;
}

// The tick at which the player executes each event, counted from the first.
std::vector<std::uint64_t> event_ticks(const Converted& c) {
    std::vector<std::uint64_t> out;
    std::uint64_t t = 0;
    for (const ImsEvent& e : c.events) {
        out.push_back(t);
        t += e.delay + 1;
    }
    return out;
}

TEST(Tempo, RateFormulaMatchesThePlayersExamples) {
    EXPECT_EQ(player_tick_rate(120, 48, 1, 0), 96u);
    EXPECT_EQ(player_tick_rate(120, 48, 1, 64), 144u);
    EXPECT_EQ(player_tick_rate(120, 24, 1, 0), 48u);
    EXPECT_EQ(player_tick_rate(65535, 255, 255, 255), 71578427u); // the product still fits 32 bits
}

TEST(Tempo, ChoosesTheFactorWhoseTimerRateIsNearest) {
    struct Case {
        std::uint16_t basic;
        std::uint8_t ticks_per_beat;
        std::uint32_t us_per_quarter;
        int integer, fraction;
        std::uint32_t divisor;
    };
    const Case cases[] = {
        {120, 48, 500000, 1, 0, 12428},  // 120 bpm: the basic tempo itself
        {120, 48, 333333, 1, 64, 8285},  // 180 bpm: 1.5 times
        {120, 48, 1000000, 0, 64, 24857}, // 60 bpm: half
        {100, 96, 600000, 1, 0, 7457},
    };
    for (const Case& c : cases) {
        TempoChoice t = choose_tempo(c.basic, c.ticks_per_beat, c.us_per_quarter);
        EXPECT_EQ(t.integer, c.integer) << c.us_per_quarter;
        EXPECT_EQ(t.fraction, c.fraction) << c.us_per_quarter;
        EXPECT_EQ(t.divisor, c.divisor) << c.us_per_quarter;
        EXPECT_EQ(t.divisor, 1193180u / player_tick_rate(c.basic, c.ticks_per_beat, t.integer, t.fraction));
    }
    // Too slow for the timer: the rate that gives the largest divisor, never a rate of 0.
    TempoChoice slow = choose_tempo(30, 4, 4000000);
    EXPECT_GT(slow.rate, 0u);
    EXPECT_EQ(slow.divisor, 65536u);
}

TEST(Convert, OneNoteGivesTheExactStreamAndDelays) {
    std::vector<SmfTrack> t(1);
    t[0].tempo(0, 500000);
    t[0].controller(0, 0, 7, 127);
    t[0].note(0, 480, 0, 60, 127);
    ConvertOptions options;
    options.ticks_per_beat = 48;
    Converted c = convert(t, options);
    // Tempo at tick 0, the program and the note follow tick by tick, the
    // note-off (running status) 48 ticks after the tempo, FC right after it.
    const Bytes music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00,
                         0xC0, 0x00, 0x00,
                         0x90, 60, 127, 45,
                         60, 0, 0x00,
                         0xFC};
    EXPECT_EQ(c.conversion.song.music, music);
    EXPECT_EQ(event_ticks(c), (std::vector<std::uint64_t>{0, 1, 2, 48, 49}));
    EXPECT_EQ(c.conversion.song.total_ticks, 49u);
    EXPECT_EQ(c.conversion.song.basic_tempo, 120);
    EXPECT_EQ(c.conversion.song.ticks_per_beat, 48);
    EXPECT_EQ(c.conversion.song.mode, 0);
    EXPECT_EQ(c.conversion.song.instruments, (std::vector<std::string>{"PIANO1"}));
    EXPECT_NE(c.report.find("no bank given"), std::string::npos);
}

TEST(Convert, LongDelaysUseTheExtensionByte) {
    std::vector<SmfTrack> t(1);
    t[0].note(0, 480 * 20, 0, 60, 100); // 20 beats at 48 ticks: 960 ticks
    ConvertOptions options;
    options.ticks_per_beat = 48;
    Converted c = convert(t, options);
    // The note-on plays at tick 2; the note-off is due at 960: 957 ticks of delay.
    ASSERT_EQ(c.events.size(), 5u);
    EXPECT_EQ(c.events[2].delay, 957u);
    const Bytes& m = c.conversion.song.music;
    std::size_t at = c.events[2].offset + 3;
    EXPECT_EQ(Bytes(m.begin() + at, m.begin() + at + 5), (Bytes{0xF8, 0xF8, 0xF8, 237, 60}));
    EXPECT_EQ(event_ticks(c)[3], 960u);
}

TEST(Convert, EventsOfOneMomentFollowTickByTickAndLaterDelaysCatchUp) {
    std::vector<SmfTrack> t(1);
    for (int key : {60, 64, 67}) t[0].note(0, 480, 0, key, 100);
    t[0].note(480, 480, 0, 72, 100);
    ConvertOptions options;
    options.ticks_per_beat = 48;
    Converted c = convert(t, options);
    auto ticks = event_ticks(c);
    auto bytes = event_bytes(c);
    // tempo, program + three notes on voices 0..2 (three programs: each voice gets one)
    std::vector<std::uint64_t> note_on_ticks, note_off_ticks;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if ((bytes[i][0] & 0xF0) == 0x90 && bytes[i][2] > 0) note_on_ticks.push_back(ticks[i]);
        if ((bytes[i][0] & 0xF0) == 0x90 && bytes[i][2] == 0) note_off_ticks.push_back(ticks[i]);
    }
    ASSERT_EQ(note_on_ticks.size(), 4u);
    EXPECT_EQ(note_on_ticks[0], 2u);
    EXPECT_EQ(note_on_ticks[1], 4u);
    EXPECT_EQ(note_on_ticks[2], 6u);
    // The three note-offs at beat 1 take ticks 48..50, so the next note comes at 51.
    EXPECT_EQ(note_off_ticks[0], 48u);
    EXPECT_EQ(note_on_ticks[3], 51u);
}

TEST(Convert, TempoChangesBecomeTempoEventsRelativeToTheBasicTempo) {
    std::vector<SmfTrack> t(2);
    t[0].tempo(0, 500000);
    t[0].tempo(960, 250000); // twice as fast from beat 2
    t[0].tempo(1440, 250000); // no change: no event
    t[1].note(0, 1920, 0, 60, 100);
    ConvertOptions options;
    options.ticks_per_beat = 48;
    options.basic_tempo = 60;
    Converted c = convert(t, options);
    std::vector<std::pair<std::uint64_t, Bytes>> tempos;
    auto ticks = event_ticks(c);
    auto bytes = event_bytes(c);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i][0] == 0xF0) tempos.push_back({ticks[i], bytes[i]});
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_EQ(tempos[0].first, 0u);
    EXPECT_EQ(tempos[0].second, (Bytes{0xF0, 0x7F, 0x00, 2, 0, 0xF7})); // 120 = 60 x 2
    EXPECT_EQ(tempos[1].first, 96u);
    EXPECT_EQ(tempos[1].second, (Bytes{0xF0, 0x7F, 0x00, 4, 0, 0xF7})); // 240 = 60 x 4
    EXPECT_EQ(c.conversion.song.basic_tempo, 60);
}

TEST(Convert, SmpteTimeCountsOneBeatPerSecond) {
    std::vector<SmfTrack> t(1);
    t[0].tempo(0, 300000); // meaningless with SMPTE time
    t[0].note(0, 1000, 0, 60, 100);
    Bytes bytes = build_smf(t, {0, 480, true});
    bytes[12] = 0xE7; // 25 frames per second
    bytes[13] = 40;   // of 40 ticks: 1000 ticks a second
    auto midi = parse_midi(bytes);
    ASSERT_TRUE(midi.ok()) << midi.error();
    auto c = convert_midi(midi.value(), {}, nullptr);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c.value().song.basic_tempo, 60);
    auto events = decode_music(c.value().song.music);
    ASSERT_TRUE(events.ok());
    std::uint64_t tick = 0, off = 0;
    for (const ImsEvent& e : events.value()) {
        if (e.status == 0x90 && e.data[1] == 0) off = tick;
        tick += e.delay + 1;
    }
    EXPECT_EQ(off, 96u); // one second at 96 ticks per beat
    std::string report;
    for (const std::string& line : c.value().report) report += line + "\n";
    EXPECT_NE(report.find("left out: 1 tempo events (the file counts time in SMPTE frames)"), std::string::npos)
        << report;
}

TEST(Convert, DrumsGoToThePercussionVoices) {
    std::vector<SmfTrack> t(1);
    int tick = 0;
    for (int key : {36, 38, 45, 49, 42, 58, 54}) {
        t[0].note(tick, 100, 9, key, 127);
        tick += 240;
    }
    t[0].note(tick, 240, 9, 42, 127);
    t[0].note(tick + 60, 240, 9, 46, 127); // open hi-hat while the closed one still sounds
    t[0].controller(0, 9, 7, 127);
    Converted c = convert(t);
    EXPECT_EQ(c.conversion.song.mode, 1);
    std::vector<Bytes> strikes;
    for (const Bytes& b : event_bytes(c))
        if ((b[0] & 0xE0) == 0x80 && b[2] > 0) strikes.push_back(b);
    const std::vector<Bytes> expected = {
        {0x96, 36, 127}, {0x97, 38, 127}, {0x98, 45, 127}, {0x99, 49, 127}, {0x9A, 42, 127},
        {0x9A, 54, 127}, // tambourine on the hi-hat
        {0x9A, 42, 127},
        {0x8A, 46, 127}, // 8n: the hi-hat is still keyed, so it is stopped and struck again
    };
    EXPECT_EQ(strikes, expected);
    EXPECT_TRUE(c.conversion.song.instruments.empty());
    EXPECT_NE(c.report.find("left out: 1 drum note of keys with no fitting drum: 58"), std::string::npos) << c.report;

    ConvertOptions melodic;
    melodic.mode = SoundMode::melodic;
    Converted m = convert(t, melodic);
    EXPECT_EQ(m.conversion.song.mode, 0);
    EXPECT_NE(m.report.find("left out: 9 drum notes (channel 10): melodic mode has no drums"), std::string::npos)
        << m.report;
}

TEST(Convert, PercussiveModeKeepsMelodicNotesOffTheDrumVoices) {
    std::vector<SmfTrack> t(1);
    for (int ch = 0; ch < 8; ++ch) t[0].note(0, 480, ch, 60 + ch, 100);
    t[0].note(0, 100, 9, 36, 100);
    Converted c = convert(t);
    for (const Bytes& b : event_bytes(c)) {
        if ((b[0] & 0xF0) != 0x90 || b[1] == 36) continue;
        EXPECT_LE(b[0] & 0x0F, 5) << "melodic note on voice " << (b[0] & 0x0F);
    }
    EXPECT_NE(c.report.find("left out: channel 7 (1 note): no voice left"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("left out: channel 8 (1 note): no voice left"), std::string::npos) << c.report;

    ConvertOptions opl3;
    opl3.opl3 = true;
    Converted o = convert(t, opl3);
    EXPECT_EQ(o.report.find("no voice left"), std::string::npos) << o.report;
    EXPECT_NE(o.report.find("channel 8: 1 note on voice 12"), std::string::npos) << o.report;
}

TEST(Convert, VoicesGoFirstToBusyChannelsThenToChords) {
    std::vector<SmfTrack> t(1);
    // Channel 1 plays three-note chords; channels 2..11 one note each,
    // channel 2 more than the others.
    for (int i = 0; i < 4; ++i)
        for (int key : {60, 64, 67}) t[0].note(i * 480, 480, 0, key, 100);
    for (int ch = 1; ch <= 10; ++ch)
        if (ch != 9) t[0].note(0, 240, ch, 50, 100);
    t[0].note(480, 240, 1, 52, 100);
    Converted c = convert(t);
    // Nine voices, ten channels: one voice each for the nine busiest.
    EXPECT_NE(c.report.find("channel 1: 12 notes on voice 0\n"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("channel 11 (1 note): no voice left"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("channel 1: 8 notes cut short, more notes at once than its 1 voice"), std::string::npos)
        << c.report;

    std::vector<SmfTrack> few(1);
    for (int key : {60, 64, 67}) few[0].note(0, 480, 0, key, 100);
    few[0].note(0, 480, 1, 40, 100);
    Converted f = convert(few);
    EXPECT_NE(f.report.find("channel 1: 3 notes on voices 0 1 2"), std::string::npos) << f.report;
    EXPECT_NE(f.report.find("channel 2: 1 note on voice 3"), std::string::npos) << f.report;
    EXPECT_EQ(f.report.find("cut short"), std::string::npos);
}

TEST(Convert, PitchBendsAreRescaledToOneSemitone) {
    std::vector<SmfTrack> t(1);
    t[0].note(0, 960, 0, 60, 100);
    t[0].pitch_bend(100, 0, 0x2000 + 0x0800); // +1/2 semitone at the default range of 2
    t[0].pitch_bend(200, 0, 0x2000 + 0x0801); // the same to the player: no event
    t[0].pitch_bend(300, 0, 0x3FFF);          // +2 semitones: clamped to the top
    t[0].controller(400, 0, 101, 0);          // bend range 1 semitone
    t[0].controller(400, 0, 100, 0);
    t[0].controller(400, 0, 6, 1);
    t[0].pitch_bend(500, 0, 0x1000);          // -1/2 semitone, passed through
    Converted c = convert(t);
    std::vector<int> bends;
    for (const Bytes& b : event_bytes(c))
        if ((b[0] & 0xF0) == 0xE0) bends.push_back(b[1] | (b[2] << 7));
    EXPECT_EQ(bends, (std::vector<int>{0x3000, 0x3FFF, 0x1000}));
    EXPECT_NE(c.report.find("clamped: 1 pitch bends"), std::string::npos) << c.report;
}

TEST(Convert, BendOfAFreeVoiceWaitsForItsNextNote) {
    std::vector<SmfTrack> t(1);
    t[0].note(0, 100, 0, 60, 100);
    t[0].pitch_bend(200, 0, 0x3000);
    t[0].note(300, 100, 0, 62, 100);
    Converted c = convert(t);
    auto bytes = event_bytes(c);
    std::size_t bend = 0, second_note = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if ((bytes[i][0] & 0xF0) == 0xE0) bend = i;
        if (bytes[i][0] == 0x90 && bytes[i][1] == 62 && bytes[i][2] > 0) second_note = i;
    }
    ASSERT_GT(bend, 0u);
    EXPECT_EQ(bend + 1, second_note);
    // At the note's own time (300 of 480 per beat is tick 60 of 96), not the bend's (40).
    EXPECT_EQ(event_ticks(c)[bend], 60u);
}

TEST(Convert, VolumeAndExpressionFollowTheLoudnessCurve) {
    EXPECT_EQ(loudness_to_volume(127, 127, 127), 127);
    EXPECT_EQ(loudness_to_volume(0, 127, 127), 0);
    EXPECT_EQ(loudness_to_volume(127, 0, 127), 0);
    // Half the velocity: -11.9 dB, 16 of the player's 0.75 dB steps off a full level.
    EXPECT_EQ(loudness_to_volume(64, 127, 127), 96);
    int last = -1;
    for (int v = 0; v <= 127; ++v) {
        int x = loudness_to_volume(v, 100, 127);
        EXPECT_GE(x, last);
        last = x;
    }

    std::vector<SmfTrack> t(1);
    t[0].note(0, 960, 0, 60, 127);
    t[0].controller(480, 0, 7, 64);
    t[0].controller(600, 0, 11, 127); // no change: no event
    Converted c = convert(t);
    std::vector<Bytes> volumes;
    for (const Bytes& b : event_bytes(c))
        if ((b[0] & 0xF0) == 0xA0) volumes.push_back(b);
    EXPECT_EQ(volumes, (std::vector<Bytes>{{0xA0, static_cast<std::uint8_t>(loudness_to_volume(127, 64, 127))}}));
}

TEST(Convert, SustainPedalHoldsNotesUntilItIsLifted) {
    std::vector<SmfTrack> t(1);
    t[0].controller(0, 0, 64, 127);
    t[0].note(0, 96, 0, 60, 100);
    t[0].controller(960, 0, 64, 0);
    t[0].note(1440, 96, 0, 62, 100);
    ConvertOptions options;
    options.ticks_per_beat = 48;
    Converted c = convert(t, options);
    auto ticks = event_ticks(c);
    auto bytes = event_bytes(c);
    std::vector<std::uint64_t> offs;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if ((bytes[i][0] & 0xF0) == 0x90 && bytes[i][2] == 0) offs.push_back(ticks[i]);
    EXPECT_EQ(offs, (std::vector<std::uint64_t>{96, 154}));
}

TEST(Convert, ProgramsPickBankInstrumentsByName) {
    std::vector<banktools::BankInstrument> instruments(3);
    instruments[0].name = "PIANO1";
    instruments[1].name = "piano3"; // found though the case differs
    instruments[2].name = "MYBASS";
    auto bank_bytes = banktools::write_bnk(instruments);
    ASSERT_TRUE(bank_bytes.ok());
    auto bank = banktools::read_bnk(bank_bytes.value());
    ASSERT_TRUE(bank.ok());

    std::vector<SmfTrack> t(1);
    const int programs[] = {0, 1, 2, 40, 33};
    for (int ch = 0; ch < 5; ++ch) {
        t[0].program(0, ch, programs[ch]);
        t[0].note(0, 480, ch, 60, 100);
    }
    ConvertOptions options;
    options.program_names[33] = "MYBASS";
    Converted c = convert(t, options, &bank.value());
    EXPECT_EQ(c.conversion.song.instruments, (std::vector<std::string>{"PIANO1", "PIANO3", "MYBASS"}));
    std::vector<Bytes> changes;
    for (const Bytes& b : event_bytes(c))
        if ((b[0] & 0xF0) == 0xC0) changes.push_back(b);
    // Program 1 (PIANO2) falls back to its neighbour PIANO1; program 40 has no
    // family member in the bank, so its voice keeps the default instrument.
    EXPECT_EQ(changes, (std::vector<Bytes>{{0xC0, 0}, {0xC1, 0}, {0xC2, 1}, {0xC4, 2}}));
    EXPECT_NE(c.report.find("program 1 (PIANO2) is not in the bank; PIANO1 plays it"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("program 40 (VIOLIN) is not in the bank; its voices keep the default"), std::string::npos)
        << c.report;
}

TEST(Convert, ReportsWhatHasNoImsForm) {
    std::vector<SmfTrack> t(1);
    t[0].note(0, 480, 0, 60, 100);
    t[0].controller(10, 0, 10, 30); // pan
    t[0].controller(20, 0, 10, 40);
    t[0].controller(30, 0, 1, 50);  // modulation
    t[0].at(40, {0xD0, 0x40});      // channel aftertouch
    t[0].at(50, {0xF0, 0x02, 0x01, 0xF7});
    Converted c = convert(t);
    EXPECT_NE(c.report.find("left out: modulation (1 change)"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("left out: pan (2 changes)"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("left out: aftertouch (1 event)"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("left out: system exclusive (1 event)"), std::string::npos) << c.report;
}

TEST(ImsFile, WriteThenReadGivesTheSongBack) {
    ImsSong song;
    song.title = "A title";
    song.ticks_per_beat = 96;
    song.beats_per_measure = 3;
    song.total_ticks = 123456;
    song.event_count = 7;
    song.mode = 1;
    song.basic_tempo = 300;
    song.music = {0x90, 60, 100, 0, 0xFC};
    song.instruments = {"ONE", "TWO2"};
    auto bytes = write_ims(song);
    ASSERT_TRUE(bytes.ok());
    const Bytes& b = bytes.value();
    ASSERT_EQ(b.size(), 71u + 5 + 1 + 2 + 18);
    EXPECT_EQ(b[36], 96);
    EXPECT_EQ(b[38] | (b[39] << 8) | (b[40] << 16), 123456);
    EXPECT_EQ(b[42], 5);
    EXPECT_EQ(b[58], 1);
    EXPECT_EQ(b[60] | (b[61] << 8), 300);
    EXPECT_EQ(b[71 + 5 + 1], 2); // instrument count one byte after the music
    auto read = read_ims(b);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().title, song.title);
    EXPECT_EQ(read.value().music, song.music);
    EXPECT_EQ(read.value().instruments, song.instruments);
    EXPECT_EQ(read.value().total_ticks, song.total_ticks);
    EXPECT_EQ(read.value().basic_tempo, song.basic_tempo);

    Bytes cut = b;
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(read_ims(cut).ok());
    Bytes huge = b;
    huge[45] = 0x80; // music size negative as a signed value
    EXPECT_FALSE(read_ims(huge).ok());
}

TEST(ImsFile, DecodeReadsAsTheSequencerDoes) {
    // A stream opening with a data byte, a tempo event with another terminator,
    // a system exclusive holding 7F 00, F8 extensions and a status it does not know.
    const Bytes music = {0x05, 0x06, 0x07,             // unrecognised: skipped to 0x90, delay 0x07
                         0x90, 60, 0xC4, 0xF8, 0xF8, 0x10, // note-on, velocity masked to 0x44, delay 496
                         0xF0, 0x7F, 0x00, 2, 64, 0x00, 3, // tempo, sixth byte not F7, delay 3
                         0xF0, 0x01, 0x7F, 0x00, 0xF7, 0xFC, // skipped whole; the FC is a delay of 252
                         62, 0, 1,                           // running status 0x90
                         0xF3, 0xF8, 0x02,                   // unknown status: delay starts at the F8
                         0xF5, 0x01, 0x09, 0x80, 0x01, 0x00, 0x00, // skipped up to the delay 09
                         0xFC};
    auto events = decode_music(music);
    ASSERT_TRUE(events.ok()) << events.error();
    const auto& e = events.value();
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].status, 0x00);
    EXPECT_EQ(e[0].delay, 7u); // from the last byte skipped
    EXPECT_EQ(e[1].status, 0x90);
    EXPECT_EQ(e[1].data, (Bytes{60, 0x44}));
    EXPECT_EQ(e[1].delay, 496u);
    EXPECT_EQ(e[2].status, 0xF0);
    EXPECT_EQ(e[2].data, (Bytes{0x7F, 0x00, 2, 64, 0x00}));
    EXPECT_EQ(e[2].delay, 3u);
    EXPECT_EQ(e[3].data, (Bytes{0x01, 0x7F, 0x00, 0xF7}));
    EXPECT_EQ(e[3].delay, 252u);
    EXPECT_TRUE(e[4].running);
    EXPECT_EQ(e[4].status, 0x90); // the tempo and the system exclusive left it alone
    EXPECT_EQ(e[4].data, (Bytes{62, 0}));
    EXPECT_EQ(e[5].status, 0xF3);
    EXPECT_EQ(e[5].delay, 242u);
    EXPECT_EQ(e[6].status, 0xF5);
    EXPECT_EQ(e[6].delay, 9u);
    EXPECT_EQ(e[7].status, 0x80);
    EXPECT_EQ(e[7].data, (Bytes{1, 0}));
    EXPECT_EQ(e[8].status, IMS_END_OF_SONG);

    EXPECT_FALSE(decode_music(Bytes{0x90, 60}).ok());
    EXPECT_FALSE(decode_music(Bytes{0x90, 60, 1, 0xF8}).ok());
    EXPECT_FALSE(decode_music(Bytes{0xF0, 0x7F, 0x00, 1}).ok());
}

} // namespace
