// Pitch and notes: the F-number tables, bends in 1/25 semitone, note on and
// off through 0xB0's KEY-ON or the percussion bits of 0xBD.
#pragma once

#include <array>
#include <cstdint>

#include "fmdriver/opl_access.h"

namespace fmdriver {

inline constexpr std::int32_t MAX_NOTE = 95; // block 7, semitone 11
inline constexpr std::uint32_t NO_BEND = 0x2000;
inline constexpr std::uint32_t MAX_BEND = 0x3FFF;
inline constexpr std::int32_t FNUM_ROWS = 25; // 1/25 semitone apart

// 0xBD key bits of percussive voices 6..10.
inline constexpr std::array<std::uint8_t, 5> PERCUSSION_BITS{0x10, 0x08, 0x04, 0x02, 0x01};

using FnumRow = std::array<std::int32_t, 12>;

// The pitch tables built by fm_init, and every voice's note and bend.
struct PitchState {
    std::array<FnumRow, FNUM_ROWS> fnum_table{};
    std::array<std::uint8_t, MAX_NOTE + 1> note_block{};
    std::array<std::uint8_t, MAX_NOTE + 1> note_semitone{};

    std::array<std::uint8_t, VOICE_SLOTS> voice_note{};   // after note-on's -12, before bend
    std::array<std::uint8_t, VOICE_SLOTS> voice_key_on{}; // 1 while a note is on
    std::array<std::int32_t, VOICE_SLOTS> voice_halftones{};
    std::array<std::int32_t, VOICE_SLOTS> voice_fnum_row{}; // row of fnum_table, 0..24

    // One bend result shared by all voices, keyed by (bend - 8192) x bend_range_steps.
    std::int32_t bend_cache_key = -1;
    std::int32_t bend_cache_halftones = 0;
    std::int32_t bend_cache_row = 0;
};

void fm_note_on(std::uint32_t voice, std::int32_t note);
void fm_note_off(std::uint32_t voice);
// bend 0..0x3FFF, 0x2000 = none; larger values become 0x3FFF.
void fm_set_voice_pitch(std::uint32_t voice, std::uint32_t bend);
// The voice's 0xA0 and 0xB0 for a note index at its current bend.
void fm_set_voice_freq(std::uint32_t voice, std::int32_t note, std::uint32_t key_on);
// The voice's semitone offset and table row for a bend; writes nothing.
void fm_set_voice_bend(std::uint32_t voice, std::uint32_t bend);

void fm_build_pitch_tables();
void fm_build_fnum_row(std::int32_t row, std::int32_t a, std::int32_t b);
std::int32_t fm_fnum_base(std::int32_t a, std::int32_t b);

// 0 to the voice's 0xA0 and 0xB0; key off.
void fm_silence_voice(std::uint32_t voice);

} // namespace fmdriver
