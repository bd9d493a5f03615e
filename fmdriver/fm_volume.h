// Volume: one level per voice, turned into the attenuation of register 0x40
// of the slots that are heard.
#pragma once

#include <array>
#include <cstdint>

#include "fmdriver/opl_access.h"

namespace fmdriver {

inline constexpr std::uint8_t MAX_VOLUME = 127;

struct VolumeState {
    // 0..127; 127 = the instrument's own level.
    std::array<std::uint8_t, VOICE_SLOTS> voice_volume{};
};

// Ignored when voice >= driver.voice_count; volumes above 127 become 127.
void fm_set_voice_volume(std::uint32_t voice, std::uint32_t volume);
// Composes KSL and the scaled TL of one slot into 0x40.
void fm_write_slot_level(std::uint32_t slot);

} // namespace fmdriver
