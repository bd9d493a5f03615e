// Chip access: the card's base port and kind, register writes with their
// settling reads, voice and slot routing to a bank and register, the card
// probe, and the driver's mode state with the global registers 0x01, 0x08
// and 0xBD composed from it.
#pragma once

#include <array>
#include <cstdint>

namespace fmdriver {

// opl_chip_kind values.
inline constexpr std::int32_t CHIP_NONE = 0;
inline constexpr std::int32_t CHIP_OPL2 = 1;
inline constexpr std::int32_t CHIP_OPL3 = 2;

// Every per-voice array has this many entries; slots 18..35 are the second bank's.
inline constexpr std::uint32_t VOICE_SLOTS = 20;
inline constexpr std::uint32_t OPERATOR_SLOTS = 36;
inline constexpr std::uint32_t BANK_SLOTS = 18;

// Base ports tried by fm_detect_card, in probe order.
inline constexpr std::array<std::int32_t, 9> CANDIDATE_PORTS{0x220, 0x240, 0x260, 0x280, 0x228,
                                                             0x248, 0x268, 0x288, 0x388};

// Percussive-mode voice 0..10 to chip channel: the top cymbal (9) shares
// channel 8 with the tom-tom, the hi-hat (10) channel 7 with the snare drum.
inline constexpr std::array<std::uint8_t, 11> PERCUSSION_CHANNEL{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7};

// Operator slot to register offset within its bank; the second bank repeats the first.
inline constexpr std::array<std::uint8_t, OPERATOR_SLOTS> SLOT_REG_OFFSET{
    0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21,  // slots 0..17
    0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21}; // slots 18..35

// The card found by the probe and the driver's mode state: the driver's one
// record of the chip, as at program start.
struct DriverState {
    std::int32_t opl_base_port = 0;
    std::int32_t opl_chip_kind = CHIP_NONE;
    std::uint32_t voice_count = 11;     // voices usable in the current mode
    std::uint8_t percussive_mode = 0;   // non-zero in percussive (rhythm) mode
    std::uint8_t rhythm_bits = 0;       // 0xBD keys: BD 0x10, SD 0x08, TOM 0x04, TC 0x02, HH 0x01
    std::uint8_t am_depth_flag = 0;     // 0xBD bit 7
    std::uint8_t vib_depth_flag = 0;    // 0xBD bit 6
    std::uint8_t note_select_flag = 0;  // 0x08 bit 6
    std::uint32_t wave_select_bits = 0; // 0x20 with waveform selection on, else 0
    std::uint32_t bend_range = 0;       // semitones, 1..12
    std::uint32_t bend_range_steps = 0; // bend_range x 25 (1/25 semitone steps)
};

// One register of the first bank, with 6 and 46 settling reads of base+0.
void opl_write(std::uint8_t reg, std::uint8_t value);
// One register of the second bank; touches no port unless the chip is an OPL3.
void opl_write_bank1(std::uint8_t reg, std::uint8_t value);
// reg_base 0xA0, 0xB0 or 0xC0 of the channel that serves the voice in the current mode.
void opl_write_voice(std::uint8_t reg_base, std::uint32_t voice, std::uint8_t value);
// reg_base 0x20, 0x40, 0x60, 0x80 or 0xE0 of an operator slot 0..35.
void opl_write_slot(std::uint8_t reg_base, std::uint32_t slot, std::uint8_t value);

// The timer test at one port: returns CHIP_NONE, CHIP_OPL2 or CHIP_OPL3 and
// leaves driver.opl_base_port = port, driver.opl_chip_kind = the result.
std::int32_t fm_probe_port(std::int32_t port);
// Base port of the first candidate that answers, or 0.
std::int32_t fm_detect_card();

// 0xBD in both banks, composed from the flags, the mode and driver.rhythm_bits.
void fm_write_rhythm();
// The low byte of each argument counts; then 0xBD and 0x08 are rewritten.
void fm_set_global_flags(std::uint32_t am, std::uint32_t vib, std::uint32_t nts);
// 0x08 in both banks from driver.note_select_flag.
void fm_write_note_select();
// Kept to 1..12 semitones.
void fm_set_bend_range(std::uint32_t range);
// Waveform selection on or off (0x01 in both banks); every operator back to a sine.
void fm_set_wave_select(std::uint32_t on);

} // namespace fmdriver
