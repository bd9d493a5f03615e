// The voice view: each voice's note, instrument and loudness from the
// program's image and the chip, fitted to the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/talvo/chip_sound.h"
#include "host/talvo/talvo_pc.h"
#include "host/talvo/voice_view.h"

namespace host::talvo {
namespace {

namespace fs = std::filesystem;

// The voices of a sample song as talvo would draw them, at the first key
// check after two seconds with a note keyed on (at ten seconds at the latest).
std::vector<VoiceLine> voices_playing(const std::string& song) {
    const fs::path samples = PT_SAMPLES_DIR;
    TalvoPc pc({ChipChoice::opl3, DEFAULT_PORT,
                {(samples / song).string(), (samples / "demo.bnk").string()}});
    ChipSound sound(machine::OplKind::opl3, 0);
    pc.add_write_listener([&](const machine::OplRegisterWrite& w) { sound.write(w); });
    std::vector<VoiceLine> lines;
    pc.set_turns(
        [&](machine::Units t) {
            if (t < 2 * machine::PIT_INPUT_HZ) return false;
            lines = voice_lines(player::save_image(), sound.stream());
            return t >= 10 * machine::PIT_INPUT_HZ ||
                   std::any_of(lines.begin(), lines.end(),
                               [](const VoiceLine& v) { return !v.note.empty(); });
        },
        [&](machine::Units t) { sound.render_settled(t, [](const std::int16_t*, std::size_t) { return true; }); });
    pc.run();
    return lines;
}

TEST(VoiceView, MelodicAndPercussiveVoicesFromTheRun) {
    const auto melodic = voices_playing("frere.ims");
    ASSERT_EQ(melodic.size(), 18u); // an OPL3 in melodic mode
    EXPECT_EQ(melodic[0].label, "1");
    int playing = 0;
    for (const VoiceLine& v : melodic) {
        if (v.note.empty()) continue;
        ++playing;
        EXPECT_NE(v.instrument, "-") << v.label; // a voice that plays has the song's instrument
        EXPECT_GT(v.level, 0) << v.label;
        EXPECT_TRUE(v.note[0] >= 'A' && v.note[0] <= 'G') << v.note;
    }
    EXPECT_GT(playing, 0);

    const auto percussive = voices_playing("ode.ims");
    ASSERT_EQ(percussive.size(), 20u); // 6 melodic, 5 drums, 9 of the second bank
    EXPECT_EQ(percussive[6].label, "BD");
    EXPECT_EQ(percussive[10].label, "HH");
    EXPECT_EQ(percussive[11].label, "12");
}

TEST(VoiceView, FitsTheTerminal) {
    std::vector<VoiceLine> voices;
    for (int i = 0; i < 18; ++i)
        voices.push_back({std::to_string(i + 1), i % 2 ? "C#4" : "", "piano", i * 5});
    const auto full = voice_view_text(voices, 80, 24);
    ASSERT_EQ(full.size(), 18u);
    EXPECT_EQ(full[1], "2   C#4  piano     ##"); // 5 % of a 40-column bar
    EXPECT_EQ(full[0], "1        piano");
    for (const auto& line : full) EXPECT_LT(line.size(), 80u);
    // A small terminal: fewer voices (the status line keeps its row), a shorter bar.
    const auto small = voice_view_text(voices, 30, 8);
    ASSERT_EQ(small.size(), 7u);
    EXPECT_EQ(small[6], "7        piano     ###"); // 30 % of an 10-column bar
    for (const auto& line : small) EXPECT_LE(line.size(), 29u);
    EXPECT_TRUE(voice_view_text(voices, 80, 1).empty());
}

// What the view shows while the sound card's queue runs ahead: the voices
// taken at or last before the time heard, never one from after it.
TEST(HeardVoices, TheVoicesOfTheTimeHeard) {
    const auto voices = [](const char* note) { return std::vector<VoiceLine>{{"1", note, "piano", 50}}; };
    HeardVoices heard;
    EXPECT_EQ(heard.at(0), nullptr);
    constexpr machine::Units STEP = machine::PIT_INPUT_HZ / 100; // about 10 ms
    for (int i = 0; i < 150; ++i) heard.take(i * STEP, voices(std::to_string(i).c_str()));
    const machine::Units newest = 149 * STEP;
    // A second back from the newest is still there; what is older has gone.
    const std::string oldest = std::to_string((newest - machine::PIT_INPUT_HZ) / STEP);
    struct Case {
        machine::Units t;
        std::string shown;
    };
    for (const Case& c : {Case{newest, "149"}, Case{newest + STEP / 2, "149"},
                          Case{128 * STEP + STEP - 1, "128"}, Case{129 * STEP, "129"},
                          Case{newest - machine::PIT_INPUT_HZ, oldest}, Case{0, oldest}}) {
        const std::vector<VoiceLine>* shown = heard.at(c.t);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->front().note, c.shown) << c.t << " units";
    }
    // A seek back starts again.
    heard.take(20 * STEP, voices("after"));
    EXPECT_EQ(heard.at(newest)->front().note, "after");
    EXPECT_EQ(heard.at(0)->front().note, "after");
}

} // namespace
} // namespace host::talvo
