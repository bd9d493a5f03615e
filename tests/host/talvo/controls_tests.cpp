// talvo's keys: the bytes a terminal sends, one command a keystroke.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/talvo/controls.h"

namespace host::talvo {
namespace {

// Feeds raw terminal bytes to decode_keys() and steps a Volume up and down, with no terminal or
// song involved. Decoding turns a string into a list of commands, each with its control, a value
// and the bytes it came from; seeks carry signed seconds and digits their tenth. The volume tests
// cover the bounds, muting and the scaling of samples.
TEST(Controls, KeystrokesBecomeCommands) {
    struct Case {
        std::string bytes;
        Control control;
        int value;
    };
    for (const Case& c : {Case{"\x1b[D", Control::seek_by, -10}, Case{"\x1b[C", Control::seek_by, 10},
                          Case{"\x1bOC", Control::seek_by, 10},
                          Case{"\x1b[1;2D", Control::seek_by, -60},
                          Case{"\x1b[1;2C", Control::seek_by, 60},
                          Case{"\x1b[5~", Control::seek_by, 60}, Case{"\x1b[6~", Control::seek_by, -60},
                          Case{"\x1b[H", Control::seek_start, 0}, Case{"\x1b[1~", Control::seek_start, 0},
                          Case{"0", Control::seek_tenth, 0}, Case{"7", Control::seek_tenth, 7},
                          Case{" ", Control::pause, 0}, Case{"+", Control::louder, 0},
                          Case{"-", Control::softer, 0}, Case{"m", Control::mute, 0},
                          Case{"r", Control::repeat, 0}, Case{"v", Control::voice_view, 0},
                          Case{"q", Control::end, 0}, Case{"\x1b", Control::end, 0},
                          Case{"\x1b[A", Control::end, 0}, Case{"\n", Control::end, 0}}) {
        SCOPED_TRACE(c.bytes);
        const auto commands = decode_keys(c.bytes);
        // An escape sequence must come out as one command; split up, its ESC alone would already
        // mean the end.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].control, c.control);
        EXPECT_EQ(commands[0].value, c.value);
        EXPECT_EQ(commands[0].keys, c.bytes);
    }
}

TEST(Controls, SeveralKeystrokesAtOnceAndACutSequence) {
    // Five keystrokes in one read: +, Right, 5, q and a sequence that is cut off.
    const auto commands = decode_keys("+\x1b[C5q\x1b[");
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].control, Control::louder);
    EXPECT_EQ(commands[1].control, Control::seek_by);
    EXPECT_EQ(commands[2].control, Control::seek_tenth);
    EXPECT_EQ(commands[3].keys, "q");
    EXPECT_EQ(commands[4].control, Control::end); // ESC [ with nothing after it
}

TEST(Controls, VolumeStepsBoundsAndMute) {
    Volume v;
    EXPECT_EQ(v.text(), "vol 0 dB");
    EXPECT_DOUBLE_EQ(v.factor(), 1.0);
    // More steps than the range has, so the level must stop at the bound instead of passing it.
    for (int i = 0; i < 10; ++i) v.louder();
    EXPECT_EQ(v.db, Volume::MAX_DB);
    for (int i = 0; i < 30; ++i) v.softer();
    EXPECT_EQ(v.db, Volume::MIN_DB);
    v.db = -6;
    // 10^(-6/20) is about 0.501.
    EXPECT_NEAR(v.factor(), 0.501, 0.001);
    v.muted = true;
    EXPECT_EQ(v.text(), "muted");
    EXPECT_EQ(v.factor(), 0.0);
    // A step either way unmutes at the level it had.
    v.softer();
    EXPECT_FALSE(v.muted);
    // The step that unmutes does not also lower the level: it stays at -6.
    EXPECT_EQ(v.db, -6);
    // 60000 does not fit in 16 bits and is held at the largest value instead of wrapping round.
    EXPECT_EQ(scaled_sample(30000, 2.0), 32767);
    EXPECT_EQ(scaled_sample(-30000, 2.0), -32768);
    // 500.5 is rounded up, not cut to 500.
    EXPECT_EQ(scaled_sample(1001, 0.5), 501);
}

} // namespace
} // namespace host::talvo
