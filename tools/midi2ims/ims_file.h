// IMS songs: writing them, and reading them back the way the player does.
//
// File layout, little-endian:
//   0    71  header
//   71    D  music data (event stream)
//   71+D  1  a byte the player skips (0)
//   72+D  2  N, the instrument count
//   74+D 9N  instrument names, each at most 8 characters and zero bytes
// Header:
//   0   1  major version (1)                 not read by the player
//   1   1  minor version (0)                 not read
//   2   4  song id (0)                       not read
//   6  30  title, zero-padded                not read
//   36  1  ticks per beat
//   37  1  beats per measure                 not read
//   38  4  total length in ticks
//   42  4  music data size D
//   46  4  number of events                  not read
//   50  8  zero                              not read
//   58  1  sound mode: 0 melodic, 1 percussive
//   59  1  pitch-bend range in semitones (1) not read; the player always uses 1
//   60  2  basic tempo in beats per minute
//   62  9  zero                              not read
//
// Event stream: each event is followed by its delay: bytes F8 worth 240
// ticks each, then one byte added whole. Events (n = voice):
//   8n note velocity   note off; with a velocity, strike again at it
//   9n note velocity   note on (velocity 0: note off)
//   An volume          voice volume
//   Bn x x             skipped
//   Cn instrument      the song's instrument number
//   Dn x               skipped
//   En low high        pitch bend, 0x2000 = none, +-1 semitone
//   F0 7F 00 I F F7    tempo: basic tempo x (I + F/128)
//   F0 ... F7          other system exclusive, skipped
//   FC                 end of song, no delay follows
// A data byte where an event is expected repeats the last status (running status).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/common/result.h"

namespace midi2ims {

using host::Result;

inline constexpr std::size_t IMS_HEADER_SIZE = 71;
inline constexpr std::uint8_t IMS_DELAY_EXTEND = 0xF8;
inline constexpr std::uint8_t IMS_END_OF_SONG = 0xFC;
inline constexpr std::uint32_t IMS_DELAY_EXTEND_TICKS = 240;
inline constexpr std::size_t IMS_TITLE_SIZE = 30;
inline constexpr std::size_t IMS_MAX_INSTRUMENTS = 128; // a program change carries 7 bits

struct ImsSong {
    std::string title;
    std::uint8_t ticks_per_beat = 48;
    std::uint8_t beats_per_measure = 4;
    std::uint32_t total_ticks = 0;
    std::uint32_t event_count = 0;
    std::uint8_t mode = 0;
    std::uint16_t basic_tempo = 120;
    std::vector<std::uint8_t> music;
    std::vector<std::string> instruments;
};

Result<std::vector<std::uint8_t>> write_ims(const ImsSong& song);

// Checks that the music data and every name are in the file.
Result<ImsSong> read_ims(std::span<const std::uint8_t> bytes);

// Appends a delay in the stream's encoding.
void append_delay(std::vector<std::uint8_t>& out, std::uint32_t ticks);

struct ImsEvent {
    std::size_t offset = 0;     // of the event's first byte in the music data
    std::uint8_t status = 0;    // the running status it executes, or F0 / FC
    bool running = false;       // status taken from the previous event
    std::vector<std::uint8_t> data;
    std::uint32_t delay = 0;
};

// The events in the order and with the delays the player's sequencer reads.
// Fails when an event or a delay runs past the end of the data.
Result<std::vector<ImsEvent>> decode_music(std::span<const std::uint8_t> music);

} // namespace midi2ims
