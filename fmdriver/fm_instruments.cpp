// Instruments: timbres into voices, slot parameters into operator registers.
#include "fmdriver/fm_instruments.h"

#include "fmdriver/driver_image.h"
#include "fmdriver/fm_volume.h"

namespace fmdriver {

namespace {

// Applied to the doubled feedback byte, it clears bits 4 and 5, the OPL3's left and right output
// enables. A feedback byte of 8 doubles to 0x10 and is masked away, so these two bits come only
// from voice_output_bits.
constexpr std::uint8_t FEEDBACK_FIELD = 0xCF;
constexpr std::uint8_t CONNECTION_ADDITIVE = 0x01;

// Channel partners in percussive mode: the snare drum and hi-hat share
// channel 7, the tom-tom and top cymbal channel 8.
constexpr std::uint32_t SNARE_DRUM = 7;
constexpr std::uint32_t TOM_TOM = 8;
constexpr std::uint32_t TOP_CYMBAL = 9;
constexpr std::uint32_t HI_HAT = 10;
// DEFAULT_PERCUSSION_TIMBRES[0] belongs to this voice and its last entry to voice 10.
constexpr std::uint32_t FIRST_PERCUSSION_VOICE = 6;

// Parameter index to the register that holds it (see fm_update_slot_param).
enum class ParamRegister : std::uint8_t { level, mode, feedback, attack_decay, sustain_release,
                                          wave, rhythm, note_select };
// Entries 0..13 follow the PARAM_ indexes of SlotParams. Entries 14..17 have no field there; they
// lead to registers that serve the whole chip, so their slot number is not used.
constexpr std::array<ParamRegister, 18> PARAM_REGISTER{
    // index: register
    /*  0 KSL */ ParamRegister::level,
    /*  1 MULT */ ParamRegister::mode,
    /*  2 FB */ ParamRegister::feedback,
    /*  3 AR */ ParamRegister::attack_decay,
    /*  4 SL */ ParamRegister::sustain_release,
    /*  5 EG */ ParamRegister::mode,
    /*  6 DR */ ParamRegister::attack_decay,
    /*  7 RR */ ParamRegister::sustain_release,
    /*  8 TL */ ParamRegister::level,
    /*  9 AM */ ParamRegister::mode,
    /* 10 VIB */ ParamRegister::mode,
    /* 11 KSR */ ParamRegister::mode,
    /* 12 FM */ ParamRegister::feedback,
    /* 13 wave */ ParamRegister::wave,
    /* 14 */ ParamRegister::rhythm,
    /* 15 */ ParamRegister::rhythm,
    /* 16 */ ParamRegister::note_select,
    /* 17 */ ParamRegister::rhythm,
};
static_assert(PARAM_REGISTER.size() == 18);

// Drops whatever a field pushes past bit 7: an attack of 0x1F times 16 is 0x1F0 and becomes 0xF0.
std::uint8_t low8(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

} // namespace

// The same voice number means different slots in the two modes: voice 7 is slots 13 and 16 in
// melodic mode, but slot 16 alone, the snare drum, in percussive mode.
SlotPair voice_slot_pair(std::uint32_t voice) {
    if (driver.percussive_mode) {
        if (voice < PERCUSSIVE_VOICE_SLOTS.size()) return PERCUSSIVE_VOICE_SLOTS[voice];
    } else if (voice < MELODIC_VOICE_SLOTS.size()) {
        return MELODIC_VOICE_SLOTS[voice];
    }
    // No such voice in this mode: no slots.
    return {NO_CARRIER, NO_CARRIER};
}

void fm_set_voice_timbre(std::uint32_t voice, const std::uint8_t* timbre) {
    // voice_count is the limit for the current mode, so the mode has to be set before timbres are
    // loaded.
    if (voice >= driver.voice_count || timbre == nullptr) return;
    SlotPair pair = voice_slot_pair(voice);
    if (pair.modulator == NO_CARRIER) return;
    // The modulator takes bytes 0..12 and wave byte 26, the carrier bytes 13..25 and wave byte 27.
    // A single-slot drum uses the modulator half only, even where its slot sits in a carrier
    // position.
    fm_store_slot(pair.modulator, timbre, timbre[TIMBRE_MODULATOR_WAVE]);
    if (pair.carrier != NO_CARRIER)
        fm_store_slot(pair.carrier, timbre + TIMBRE_CARRIER, timbre[TIMBRE_CARRIER_WAVE]);
}

void fm_load_default_timbres() {
    // Runs over all 20 voices in either mode; fm_set_voice_timbre drops those at or above
    // voice_count.
    for (std::uint32_t voice = 0; voice < VOICE_SLOTS; ++voice)
        fm_set_voice_timbre(voice, DEFAULT_TIMBRE.data());
    if (!driver.percussive_mode) return;
    // Must follow the loop above, which has just given voices 6..10 the melodic default.
    for (std::uint32_t i = 0; i < DEFAULT_PERCUSSION_TIMBRES.size(); ++i)
        fm_set_voice_timbre(FIRST_PERCUSSION_VOICE + i, DEFAULT_PERCUSSION_TIMBRES[i].data());
}

void fm_store_slot(std::uint32_t slot, const std::uint8_t* bytes, std::uint8_t wave) {
    if (slot >= OPERATOR_SLOTS) return;
    // The fields are kept as given and cut to width only when a register is composed. The wave
    // select is the exception, stored AND 3, so 5 becomes 1.
    for (std::size_t i = 0; i < TIMBRE_FIELDS; ++i) instruments.slot_params[slot][i] = bytes[i];
    instruments.slot_params[slot][PARAM_WAVE] = wave & 3;
    fm_update_slot(slot);
}

void fm_update_slot(std::uint32_t slot) {
    if (slot >= OPERATOR_SLOTS) return;
    fm_write_slot_wave(slot);
    fm_write_slot_attack_decay(slot);
    fm_write_slot_sustain_release(slot);
    fm_write_rhythm();
    fm_write_note_select();
    fm_write_slot_level(slot);
    fm_write_voice_feedback(slot);
    fm_write_slot_mode(slot);
}

void fm_write_slot_mode(std::uint32_t slot) {
    if (slot >= OPERATOR_SLOTS) return;
    const SlotParams& p = instruments.slot_params[slot];
    // The four flags count as set for any nonzero byte. The default carrier has KSR 1 and MULT 1,
    // which gives 0x11.
    std::uint8_t value = static_cast<std::uint8_t>(
        (p[PARAM_AM] ? 0x80 : 0) | (p[PARAM_VIB] ? 0x40 : 0) | (p[PARAM_EG] ? 0x20 : 0) |
        (p[PARAM_KSR] ? 0x10 : 0) | (p[PARAM_MULT] & 0x0F));
    opl_write_slot(0x20, slot, value);
}

void fm_write_slot_attack_decay(std::uint32_t slot) {
    if (slot >= OPERATOR_SLOTS) return;
    const SlotParams& p = instruments.slot_params[slot];
    // The default carrier's attack 15 and decay 2 give 0xF2.
    opl_write_slot(0x60, slot, low8(p[PARAM_AR] * 16u | (p[PARAM_DR] & 0x0Fu)));
}

void fm_write_slot_sustain_release(std::uint32_t slot) {
    if (slot >= OPERATOR_SLOTS) return;
    const SlotParams& p = instruments.slot_params[slot];
    opl_write_slot(0x80, slot, low8(p[PARAM_SL] * 16u | (p[PARAM_RR] & 0x0Fu)));
}

void fm_write_slot_wave(std::uint32_t slot) {
    if (slot >= OPERATOR_SLOTS) return;
    // With waveform selection off the chip would ignore the field; keep it 0.
    std::uint8_t value =
        driver.wave_select_bits ? (instruments.slot_params[slot][PARAM_WAVE] & 3) : 0;
    opl_write_slot(0xE0, slot, value);
}

void fm_write_voice_feedback(std::uint32_t slot) {
    // A channel has one 0xC0 register, and its feedback and connection come from the modulator. In
    // percussive mode this also skips slots 16 and 17 (snare drum, top cymbal), so channels 7 and
    // 8 follow the hi-hat's slot 13 and the tom-tom's slot 14.
    if (slot >= OPERATOR_SLOTS || SLOT_IS_CARRIER[slot]) return;
    std::uint32_t voice =
        driver.percussive_mode ? PERCUSSIVE_SLOT_VOICE[slot] : MELODIC_SLOT_VOICE[slot];
    const SlotParams& p = instruments.slot_params[slot];
    // The default modulator has feedback 3 and a nonzero FM byte: 3 x 2 = 6 with the connection
    // bit clear, then the voice's output bits on top.
    std::uint8_t value =
        low8(((p[PARAM_FB] * 2u) & FEEDBACK_FIELD) | (p[PARAM_FM] == 0 ? CONNECTION_ADDITIVE : 0) |
             instruments.voice_output_bits[voice]);
    opl_write_voice(0xC0, voice, value);
}

void fm_set_voice_output(std::uint32_t voice, std::uint8_t bits) {
    if (driver.opl_chip_kind == CHIP_OPL2) return;
    std::uint32_t slot;
    if (driver.percussive_mode) {
        if (voice >= VOICE_SLOTS) return;
        instruments.voice_output_bits[voice] = bits;
        // The snare drum and top cymbal are swapped for their partners because
        // fm_write_voice_feedback ignores their carrier slots. Setting voice 7 stores the bits for
        // 7, goes on as voice 10, stores them there too and writes channel 7 through slot 13.
        if (voice == SNARE_DRUM) voice = HI_HAT;
        if (voice == TOP_CYMBAL) voice = TOM_TOM;
        if (voice == HI_HAT) instruments.voice_output_bits[SNARE_DRUM] = bits;
        if (voice == TOM_TOM) instruments.voice_output_bits[TOP_CYMBAL] = bits;
        slot = PERCUSSIVE_VOICE_SLOTS[voice].modulator;
    } else {
        if (voice >= MELODIC_VOICE_SLOTS.size()) return;
        slot = MELODIC_VOICE_SLOTS[voice].modulator;
    }
    // Has to be stored before the register is written, since fm_write_voice_feedback reads the
    // bits back from here.
    instruments.voice_output_bits[voice] = bits;
    fm_write_voice_feedback(slot);
}

// Takes no value: the caller stores the new one first, and the writer chosen here composes the
// register from the stored state. An index of 18 or more is ignored.
void fm_update_slot_param(std::uint32_t slot, std::uint32_t index) {
    if (index >= PARAM_REGISTER.size()) return;
    switch (PARAM_REGISTER[index]) {
    case ParamRegister::level: fm_write_slot_level(slot); break;
    case ParamRegister::mode: fm_write_slot_mode(slot); break;
    case ParamRegister::feedback: fm_write_voice_feedback(slot); break;
    case ParamRegister::attack_decay: fm_write_slot_attack_decay(slot); break;
    case ParamRegister::sustain_release: fm_write_slot_sustain_release(slot); break;
    case ParamRegister::wave: fm_write_slot_wave(slot); break;
    case ParamRegister::rhythm: fm_write_rhythm(); break;
    case ParamRegister::note_select: fm_write_note_select(); break;
    }
}

} // namespace fmdriver
