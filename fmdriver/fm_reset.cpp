// Chip reset and modes.
#include "fmdriver/fm_reset.h"

#include "fmdriver/driver_image.h"
#include "fmdriver/fm_instruments.h"
#include "fmdriver/fm_pitch.h"
#include "fmdriver/fm_volume.h"
#include "fmdriver/opl_access.h"

namespace fmdriver {

DriverImage driver_image;

namespace {

// Voices per mode and chip: the OPL3's second bank adds nine melodic channels.
constexpr std::uint32_t MELODIC_VOICES = 9;
constexpr std::uint32_t PERCUSSIVE_VOICES = 11;
constexpr std::uint32_t SECOND_BANK_VOICES = 9;

// Every voice's volume after a reset.
constexpr std::array<std::uint8_t, VOICE_SLOTS> DEFAULT_VOLUMES{
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // voices 0..9
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127}; // voices 10..19
static_assert(DEFAULT_VOLUMES.size() == VOICE_SLOTS);

// Registers cleared by a reset: keys every first-bank channel off and clears 0xBD.
constexpr std::uint8_t FIRST_CLEARED_REG = 0x01;
constexpr std::uint8_t LAST_CLEARED_REG = 0xF5;

// OPL3 registers of the second bank.
constexpr std::uint8_t REG_FOUR_OP = 0x04;
constexpr std::uint8_t REG_NEW = 0x05;

// Default output bits: both OPL3 outputs on.
constexpr std::uint8_t OUTPUT_BOTH = 0x30;

// Percussive mode presets: channel 8 (tom-tom, top cymbal) and channel 7
// (snare drum, hi-hat) a fifth higher.
constexpr std::int32_t TOM_PRESET_NOTE = 24;
constexpr std::int32_t SNARE_PRESET_NOTE = 31;

} // namespace

void fm_reset_volumes() { volumes.voice_volume = DEFAULT_VOLUMES; }

void fm_init() {
    for (unsigned reg = FIRST_CLEARED_REG; reg <= LAST_CLEARED_REG; ++reg)
        opl_write(static_cast<std::uint8_t>(reg), 0x00);
    opl_write(0x04, 0x60); // both timers masked
    opl_write_bank1(REG_NEW, 0x00);
    if (driver.opl_chip_kind == CHIP_OPL3) {
        opl_write_bank1(REG_NEW, 0x01);     // OPL3 mode on
        opl_write_bank1(REG_FOUR_OP, 0x00); // two-operator channels only
    }
    pitch.voice_note.fill(0);
    pitch.voice_key_on.fill(0);
    instruments.voice_output_bits.fill(OUTPUT_BOTH);
    fm_reset_volumes();
    fm_build_pitch_tables();
    fm_set_mode(0);
    fm_set_global_flags(0, 0, 0);
    fm_set_bend_range(1);
    fm_set_wave_select(1);
}

void fm_shutdown() {
    fm_init();
    if (driver.opl_chip_kind == CHIP_OPL3) opl_write_bank1(REG_NEW, 0x00);
}

void fm_set_mode(std::uint8_t mode) {
    driver.voice_count = mode ? PERCUSSIVE_VOICES : MELODIC_VOICES;
    if (driver.opl_chip_kind == CHIP_OPL3) driver.voice_count += SECOND_BANK_VOICES;
    driver.rhythm_bits = 0;
    driver.percussive_mode = mode;
    fm_write_rhythm();
    if (mode) {
        for (std::uint32_t voice = 0; voice < driver.voice_count; ++voice)
            fm_set_voice_volume(voice, 0);
        fm_set_voice_freq(8, TOM_PRESET_NOTE, 0);
        fm_set_voice_freq(7, SNARE_PRESET_NOTE, 0);
    }
    fm_load_default_timbres();
}

} // namespace fmdriver
