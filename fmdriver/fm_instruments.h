// Instruments: 28-byte timbres loaded into voices, kept per operator slot,
// and the operator and channel registers composed from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fmdriver/opl_access.h"

namespace fmdriver {

// Timbre: 13 modulator bytes, 13 carrier bytes (same field order), then the
// modulator's and the carrier's wave select.
inline constexpr std::size_t TIMBRE_BYTES = 28;
inline constexpr std::size_t TIMBRE_FIELDS = 13;
inline constexpr std::size_t TIMBRE_CARRIER = 13;
inline constexpr std::size_t TIMBRE_MODULATOR_WAVE = 26;
inline constexpr std::size_t TIMBRE_CARRIER_WAVE = 27;
using Timbre = std::array<std::uint8_t, TIMBRE_BYTES>;

// Field index within the 13 bytes of one slot (and within SlotParams).
inline constexpr std::size_t PARAM_KSL = 0;  // 0x40 bits 7..6
inline constexpr std::size_t PARAM_MULT = 1; // 0x20 bits 3..0
inline constexpr std::size_t PARAM_FB = 2;   // 0xC0 bits 3..1
inline constexpr std::size_t PARAM_AR = 3;   // 0x60 bits 7..4
inline constexpr std::size_t PARAM_SL = 4;   // 0x80 bits 7..4
inline constexpr std::size_t PARAM_EG = 5;   // 0x20 bit 5
inline constexpr std::size_t PARAM_DR = 6;   // 0x60 bits 3..0
inline constexpr std::size_t PARAM_RR = 7;   // 0x80 bits 3..0
inline constexpr std::size_t PARAM_TL = 8;   // 0x40 bits 5..0, scaled by the volume
inline constexpr std::size_t PARAM_AM = 9;   // 0x20 bit 7
inline constexpr std::size_t PARAM_VIB = 10; // 0x20 bit 6
inline constexpr std::size_t PARAM_KSR = 11; // 0x20 bit 4
inline constexpr std::size_t PARAM_FM = 12;  // 0xC0 bit 0 set when this byte is 0
inline constexpr std::size_t PARAM_WAVE = 13; // SlotParams only: wave select AND 3

// One slot's 13 fields and its wave select.
using SlotParams = std::array<std::uint8_t, 14>;

// A voice's modulator and carrier slots; NO_CARRIER marks a single-slot voice.
struct SlotPair {
    std::uint8_t modulator;
    std::uint8_t carrier;
};
inline constexpr std::uint8_t NO_CARRIER = 0xFF;

// Melodic voice to (modulator, carrier).
inline constexpr std::array<SlotPair, 18> MELODIC_VOICE_SLOTS{{
    // voice: modulator, carrier
    /*  0 */ {0, 3},   {1, 4},   {2, 5},   {6, 9},   {7, 10},  {8, 11},
    /*  6 */ {12, 15}, {13, 16}, {14, 17}, {18, 21}, {19, 22}, {20, 23},
    /* 12 */ {24, 27}, {25, 28}, {26, 29}, {30, 33}, {31, 34}, {32, 35},
}};
static_assert(MELODIC_VOICE_SLOTS.size() == 18);

// Percussive voice to (modulator, carrier): 6 bass drum, 7 snare drum,
// 8 tom-tom, 9 top cymbal, 10 hi-hat; 11..19 are the second bank's.
inline constexpr std::array<SlotPair, VOICE_SLOTS> PERCUSSIVE_VOICE_SLOTS{{
    // voice: modulator, carrier
    /*  0 */ {0, 3},          {1, 4},          {2, 5},          {6, 9},   {7, 10},
    /*  5 */ {8, 11},         {12, 15},        {16, NO_CARRIER}, {14, NO_CARRIER},
    /*  9 */ {17, NO_CARRIER}, {13, NO_CARRIER}, {18, 21},       {19, 22}, {20, 23},
    /* 14 */ {24, 27},        {25, 28},        {26, 29},        {30, 33}, {31, 34},
    /* 19 */ {32, 35},
}};
static_assert(PERCUSSIVE_VOICE_SLOTS.size() == 20);

// Slot to the voice whose volume and 0xC0 register it belongs to.
inline constexpr std::array<std::uint8_t, OPERATOR_SLOTS> MELODIC_SLOT_VOICE{
    0,  1,  2,  0,  1,  2,  3,  4,  5,  3,  4,  5,  6,  7,  8,  6,  7,  8,   // slots 0..17
    9,  10, 11, 9,  10, 11, 12, 13, 14, 12, 13, 14, 15, 16, 17, 15, 16, 17}; // 18..35
inline constexpr std::array<std::uint8_t, OPERATOR_SLOTS> PERCUSSIVE_SLOT_VOICE{
    0,  1,  2,  0,  1,  2,  3,  4,  5,  3,  4,  5,  6,  10, 8,  6,  7,  9,   // slots 0..17
    11, 12, 13, 11, 12, 13, 14, 15, 16, 14, 15, 16, 17, 18, 19, 17, 18, 19}; // 18..35

// Carrier slots: the second three of every six.
inline constexpr std::array<std::uint8_t, OPERATOR_SLOTS> SLOT_IS_CARRIER{
    0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1,  // slots 0..17
    0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1}; // 18..35

// The instrument every voice gets at a reset or mode change.
inline constexpr Timbre DEFAULT_TIMBRE{
    0x01, 0x01, 0x03, 0x0F, 0x05, 0x00, 0x01, 0x03, 0x0F, 0x00, 0x00, 0x00, 0x01, // modulator
    0x00, 0x01, 0x01, 0x0F, 0x07, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, // carrier
    0x00, 0x00};                                                                  // waves

// Percussive-mode instruments of voices 6..10.
inline constexpr std::array<Timbre, 5> DEFAULT_PERCUSSION_TIMBRES{{
    // 6 bass drum
    {0x00, 0x00, 0x00, 0x0A, 0x04, 0x00, 0x08, 0x0C, 0x0B, 0x00, 0x00, 0x00, 0x01,
     0x00, 0x00, 0x00, 0x0D, 0x04, 0x00, 0x06, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
    // 7 snare drum
    {0x00, 0x0C, 0x00, 0x0F, 0x0B, 0x00, 0x08, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x0C, 0x00, 0x0F, 0x0B, 0x00, 0x08, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 8 tom-tom
    {0x00, 0x04, 0x00, 0x0F, 0x0B, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x04, 0x00, 0x0F, 0x0B, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 9 top cymbal
    {0x00, 0x01, 0x00, 0x0F, 0x0B, 0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x01, 0x00, 0x0F, 0x0B, 0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 10 hi-hat
    {0x00, 0x01, 0x00, 0x0F, 0x0B, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x01, 0x00, 0x0F, 0x0B, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
}};

// The instruments as the operator registers were last given them.
struct InstrumentState {
    std::array<SlotParams, OPERATOR_SLOTS> slot_params{};
    // ORed into each voice's 0xC0 (the OPL3's output enables).
    std::array<std::uint8_t, VOICE_SLOTS> voice_output_bits{};
};

// The (modulator, carrier) of a voice in the current mode.
SlotPair voice_slot_pair(std::uint32_t voice);

// Loads a 28-byte timbre into a voice; ignored when voice >= driver.voice_count.
void fm_set_voice_timbre(std::uint32_t voice, const std::uint8_t* timbre);
void fm_load_default_timbres();
// 13 field bytes and a wave select into instruments.slot_params[slot], then fm_update_slot.
void fm_store_slot(std::uint32_t slot, const std::uint8_t* bytes, std::uint8_t wave);
// Rewrites every register that depends on the slot.
void fm_update_slot(std::uint32_t slot);

void fm_write_slot_mode(std::uint32_t slot);             // 0x20
void fm_write_slot_attack_decay(std::uint32_t slot);     // 0x60
void fm_write_slot_sustain_release(std::uint32_t slot);  // 0x80
void fm_write_slot_wave(std::uint32_t slot);             // 0xE0
void fm_write_voice_feedback(std::uint32_t slot);        // 0xC0, modulators only

// OPL3 output bits of a voice (channel partners in percussive mode share them).
void fm_set_voice_output(std::uint32_t voice, std::uint8_t bits);
// Rewrites the register holding parameter index (0..17) of a slot.
void fm_update_slot_param(std::uint32_t slot, std::uint32_t index);

} // namespace fmdriver
