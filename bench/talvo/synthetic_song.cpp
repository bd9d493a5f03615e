/*
 * Builds a song and its instrument bank in memory, byte for byte the same for the same arguments.
 * long_song collects the events first, because the header before them stores their length, and
 * ends with the list of instrument names. bank writes those names again, each with its timbre.
 * Both take names and count from instrument_name and INSTRUMENTS, so every name the song lists is
 * in the bank.
 */
#include "bench/talvo/synthetic_song.h"

#include "host/common/le_bytes.h"

namespace benchtalvo {

namespace {

constexpr int TICKS_PER_BEAT = 48;
constexpr int BASIC_TEMPO = 120; // 96 ticks a second
constexpr int STEP_TICKS = 3;    // a new note on some voice every 3 ticks
constexpr int INSTRUMENTS = 4;

using host::le::put_u16;
using host::le::put_u32;

// Always adds nine bytes: shorter names are filled up with zeros and longer ones cut, so the
// fixed-size entries stay aligned.
void append_name(Bytes& out, const std::string& name) {
    for (std::size_t i = 0; i < 9; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

std::string instrument_name(int i) {
    return "inst" + std::to_string(i);
}

} // namespace

Song long_song(int song_seconds, int variant) {
    Bytes music = {0xF0, 0x7F, 0x00, 0x01, 0x00, 0xF7, 0x00}; // tempo factor 1
    // Starts at 1 for the tempo event already in music.
    int events = 1;
    // The delay follows the event's bytes, so events with delay 0 fall on the same tick as the
    // next one.
    auto event = [&](std::initializer_list<std::uint8_t> bytes, std::uint8_t delay) {
        music.insert(music.end(), bytes);
        music.push_back(delay);
        ++events;
    };
    for (int v = 0; v < VOICES; ++v)
        event({static_cast<std::uint8_t>(0xC0 | v), std::uint8_t(v % INSTRUMENTS)}, 0);
    // Comes to 32 steps a second, so 1054 seconds give 33728 steps.
    const int steps = song_seconds * BASIC_TEMPO * TICKS_PER_BEAT / 60 / STEP_TICKS;
    for (int s = 0; s < steps; ++s) {
        const auto voice = static_cast<std::uint8_t>(s % VOICES);
        // Stays within 36 to 83. With variant 0 the factor is 7, which shares no divisor with 48,
        // so all 48 notes come up before one repeats.
        const auto note = static_cast<std::uint8_t>(36 + (s * (7 + 2 * variant)) % 48);
        event({static_cast<std::uint8_t>(0x80 | voice), note, 0x00}, 0);
        if (s % 64 == 0)
            event({static_cast<std::uint8_t>(0xC0 | voice), std::uint8_t((s / 64) % INSTRUMENTS)},
                  0);
        if (s % 16 == 5)
            event({static_cast<std::uint8_t>(0xE0 | voice), 0x00, std::uint8_t(0x38 + s % 16)}, 0);
        if (s % 32 == 9)
            event({static_cast<std::uint8_t>(0xA0 | voice), std::uint8_t(60 + s % 60)}, 0);
        event({static_cast<std::uint8_t>(0x90 | voice), note, std::uint8_t(64 + s % 63)},
              STEP_TICKS);
    }
    music.push_back(0xFC);

    Bytes out(71, 0);
    out[36] = TICKS_PER_BEAT;
    put_u32(out, 38, 0x7FFFFFFF);
    // The length includes the closing 0xFC.
    put_u32(out, 42, static_cast<std::uint32_t>(music.size()));
    put_u16(out, 60, BASIC_TEMPO);
    out.insert(out.end(), music.begin(), music.end());
    out.push_back(0);
    out.push_back(INSTRUMENTS);
    out.push_back(0);
    for (int i = 0; i < INSTRUMENTS; ++i)
        append_name(out, instrument_name(i));
    return {out, events};
}

Bytes bank() {
    Bytes out(28, 0);
    put_u16(out, 8, INSTRUMENTS);
    put_u16(out, 10, INSTRUMENTS);
    put_u32(out, 12, 28);
    // A name entry takes 12 bytes, three and the nine of the name, so with four instruments the
    // timbres start at 28 + 48 = 76.
    put_u32(out, 16, 28 + 12 * INSTRUMENTS);
    for (int i = 0; i < INSTRUMENTS; ++i) { // names sort as inst0 < inst1 < ...
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(0);
        out.push_back(1);
        append_name(out, instrument_name(i));
    }
    for (int i = 0; i < INSTRUMENTS; ++i) {
        // The timbres differ only in the fourth byte, which runs from 1 to 4.
        const std::uint8_t timbre[30] = {0, 0,  1,  std::uint8_t(1 + i),
                                         3, 15, 5,  0,
                                         1, 3,  15, 0,
                                         0, 0,  1,  0,
                                         1, 1,  15, 7,
                                         0, 2,  4,  0,
                                         0, 0,  1,  0,
                                         0, 0};
        out.insert(out.end(), timbre, timbre + 30);
    }
    return out;
}

} // namespace benchtalvo
