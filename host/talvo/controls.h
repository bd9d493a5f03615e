// talvo's keys while a song plays: bytes typed on the terminal turned into
// commands. Seeking (Left/Right 10 s, Shift+Left/Right and PgUp/PgDn 60 s,
// Home, 0-9 to that tenth of the song), Space to pause, + and - for the
// volume and m to mute, r to repeat the song, v for the voice view; any
// other key ends the song (and in a playlist says what comes next).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::talvo {

enum class Control {
    seek_by,     // value: seconds, signed
    seek_start,  // Home
    seek_tenth,  // value: 0..9
    pause,       // Space: pause or go on
    louder,
    softer,
    mute,
    repeat,      // repeat the song: on or off
    voice_view,  // on or off
    end,         // any other key: the song ends; keys holds it
};

struct KeyCommand {
    Control control;
    int value = 0;
    std::string keys; // the bytes of the keystroke
};

// Each keystroke of the bytes, in order (an escape sequence is one).
std::vector<KeyCommand> decode_keys(const std::string& bytes);

// The volume after synthesis, in dB steps; the sound as made is 0 dB.
struct Volume {
    static constexpr int STEP_DB = 3;
    static constexpr int MIN_DB = -45;
    static constexpr int MAX_DB = 12;
    int db = 0;
    bool muted = false;

    void louder();
    void softer();
    // The factor samples are multiplied by (0 when muted).
    double factor() const;
    // "vol -6 dB", "vol 0 dB", "muted".
    std::string text() const;
};

// A sample scaled, kept to 16 bits.
std::int16_t scaled_sample(std::int16_t sample, double factor);

} // namespace host::talvo
