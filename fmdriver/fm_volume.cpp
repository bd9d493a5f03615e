// Volume: per-voice levels scaled into the operators' attenuation.
#include "fmdriver/fm_volume.h"

#include "fmdriver/driver_image.h"
#include "fmdriver/fm_instruments.h"

namespace fmdriver {

namespace {

constexpr std::uint32_t MAX_LOUDNESS = 63; // TL 0

// The single-slot percussion voices follow the volume whatever their connection.
bool is_single_slot_percussion(std::uint32_t voice) {
    return driver.percussive_mode && voice >= 7 && voice <= 10;
}

} // namespace

void fm_set_voice_volume(std::uint32_t voice, std::uint32_t volume) {
    if (voice >= driver.voice_count) return;
    SlotPair pair = voice_slot_pair(voice);
    if (pair.modulator == NO_CARRIER) return;
    volumes.voice_volume[voice] =
        static_cast<std::uint8_t>(volume > MAX_VOLUME ? MAX_VOLUME : volume);
    fm_write_slot_level(pair.modulator);
    if (pair.carrier != NO_CARRIER) fm_write_slot_level(pair.carrier);
}

void fm_write_slot_level(std::uint32_t slot) {
    if (slot >= OPERATOR_SLOTS) return;
    std::uint32_t voice =
        driver.percussive_mode ? PERCUSSIVE_SLOT_VOICE[slot] : MELODIC_SLOT_VOICE[slot];
    const SlotParams& p = instruments.slot_params[slot];
    std::uint32_t loud = MAX_LOUDNESS - (p[PARAM_TL] & 0x3Fu);
    // A modulator in FM connection shapes the timbre rather than the loudness.
    if (SLOT_IS_CARRIER[slot] || is_single_slot_percussion(voice) || p[PARAM_FM] == 0)
        loud = (loud * volumes.voice_volume[voice] + 64) >> 7;
    auto value = static_cast<std::uint8_t>((MAX_LOUDNESS - loud) | p[PARAM_KSL] * 64u);
    opl_write_slot(0x40, slot, value);
}

} // namespace fmdriver
