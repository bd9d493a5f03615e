// Pitch and notes: F-number tables, bends, note on and off, percussion keys.
#include "fmdriver/fm_pitch.h"

#include <limits>

#include "fmdriver/driver_image.h"

namespace fmdriver {

namespace {

constexpr std::uint32_t BASS_DRUM = 6;
constexpr std::uint32_t SNARE_DRUM = 7;
constexpr std::uint32_t TOM_TOM = 8;
constexpr std::uint32_t HI_HAT = 10;

// Note-on numbers are MIDI-like; index 0 is note 12.
constexpr std::int32_t NOTE_INDEX_SHIFT = 12;
// Channel 7 (snare drum, hi-hat) sounds a fifth above the tom-tom.
constexpr std::int32_t SNARE_ABOVE_TOM = 7;
constexpr std::int32_t SEMITONES = 12;
constexpr std::int32_t BEND_SCALE = 8192;

constexpr std::uint8_t KEY_ON = 0x20;

bool is_percussion_voice(std::uint32_t voice) {
    return driver.percussive_mode && voice >= BASS_DRUM && voice <= HI_HAT;
}

// Note arithmetic that cannot overflow, whatever the caller passed.
std::int32_t add_notes(std::int32_t a, std::int32_t b) {
    constexpr std::int64_t HIGHEST = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t LOWEST = std::numeric_limits<std::int32_t>::min();
    std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(sum > HIGHEST ? HIGHEST : (sum < LOWEST ? LOWEST : sum));
}

} // namespace

std::int32_t fm_fnum_base(std::int32_t a, std::int32_t b) {
    std::int64_t divisor = static_cast<std::int64_t>(b) * 2500;
    if (divisor == 0) return 0;
    std::int64_t ratio =
        (static_cast<std::int64_t>(a) * 312528 + static_cast<std::int64_t>(b) * 5208800) / divisor;
    return static_cast<std::int32_t>(ratio * 147456 / 111875);
}

void fm_build_fnum_row(std::int32_t row, std::int32_t a, std::int32_t b) {
    if (row < 0 || row >= FNUM_ROWS) return;
    // c keeps three extra bits; each entry is c / 8 rounded.
    std::int32_t c = fm_fnum_base(a, b);
    FnumRow& entries = pitch.fnum_table[static_cast<std::size_t>(row)];
    entries[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c + 4) >> 3);
    for (std::size_t s = 1; s < entries.size(); ++s) {
        c = c * 106 / 100;
        entries[s] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c + 4) >> 3);
    }
}

void fm_build_pitch_tables() {
    for (std::int32_t r = 0; r < FNUM_ROWS; ++r) fm_build_fnum_row(r, 4 * r, 100);
    pitch.voice_fnum_row.fill(0);
    pitch.voice_halftones.fill(0);
    for (std::int32_t n = 0; n <= MAX_NOTE; ++n) {
        pitch.note_block[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n / SEMITONES);
        pitch.note_semitone[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n % SEMITONES);
    }
}

void fm_set_voice_bend(std::uint32_t voice, std::uint32_t bend) {
    if (voice >= VOICE_SLOTS) return;
    if (bend > MAX_BEND) bend = MAX_BEND;
    std::int32_t key = (static_cast<std::int32_t>(bend) - BEND_SCALE) *
                       static_cast<std::int32_t>(driver.bend_range_steps);
    if (key == pitch.bend_cache_key) {
        pitch.voice_fnum_row[voice] = pitch.bend_cache_row;
        pitch.voice_halftones[voice] = pitch.bend_cache_halftones;
        return;
    }
    // Steps of 1/25 semitone, split with a row that is never negative.
    std::int32_t steps = key / BEND_SCALE;
    std::int32_t halftones;
    std::int32_t row;
    if (steps >= 0) {
        halftones = steps / FNUM_ROWS;
        row = steps % FNUM_ROWS;
    } else {
        halftones = -((FNUM_ROWS - 1 - steps) / FNUM_ROWS);
        std::int32_t rest = (-steps) % FNUM_ROWS;
        row = rest == 0 ? 0 : FNUM_ROWS - rest;
    }
    pitch.voice_halftones[voice] = halftones;
    pitch.voice_fnum_row[voice] = row;
    pitch.bend_cache_key = key;
    pitch.bend_cache_halftones = halftones;
    pitch.bend_cache_row = row;
}

void fm_set_voice_freq(std::uint32_t voice, std::int32_t note, std::uint32_t key_on) {
    if (voice >= VOICE_SLOTS) return;
    pitch.voice_note[voice] = static_cast<std::uint8_t>(note);
    std::int32_t n = add_notes(note, pitch.voice_halftones[voice]);
    if (n > MAX_NOTE) n = MAX_NOTE;
    if (n < 0) n = 0;
    auto index = static_cast<std::size_t>(n);
    const FnumRow& row = pitch.fnum_table[static_cast<std::size_t>(pitch.voice_fnum_row[voice])];
    std::int32_t fnum = row[pitch.note_semitone[index]];
    opl_write_voice(0xA0, voice, static_cast<std::uint8_t>(fnum & 0xFF));
    opl_write_voice(0xB0, voice,
                    static_cast<std::uint8_t>((key_on ? KEY_ON : 0) | pitch.note_block[index] * 4 |
                                              ((fnum >> 8) & 3)));
}

void fm_note_on(std::uint32_t voice, std::int32_t note) {
    if (voice >= VOICE_SLOTS) return;
    std::int32_t n = note < NOTE_INDEX_SHIFT ? 0 : note - NOTE_INDEX_SHIFT;
    pitch.voice_key_on[voice] = 1;
    if (!is_percussion_voice(voice)) {
        fm_set_voice_freq(voice, n, 1);
        return;
    }
    switch (voice) {
    case BASS_DRUM: fm_set_voice_freq(BASS_DRUM, n, 0); break;
    case SNARE_DRUM: break; // sounds at channel 7's pitch, set by the tom-tom
    case TOM_TOM:
        fm_set_voice_freq(TOM_TOM, n, 0);
        fm_set_voice_freq(SNARE_DRUM, add_notes(n, SNARE_ABOVE_TOM), 0);
        break;
    default: pitch.voice_note[voice] = static_cast<std::uint8_t>(n); break; // channels 8 and 7
    }
    driver.rhythm_bits |= PERCUSSION_BITS[voice - BASS_DRUM];
    fm_write_rhythm();
}

void fm_note_off(std::uint32_t voice) {
    if (voice >= VOICE_SLOTS) return;
    pitch.voice_key_on[voice] = 0;
    if (is_percussion_voice(voice)) {
        driver.rhythm_bits &= static_cast<std::uint8_t>(~PERCUSSION_BITS[voice - BASS_DRUM]);
        fm_write_rhythm();
        return;
    }
    fm_set_voice_freq(voice, pitch.voice_note[voice], 0);
}

void fm_set_voice_pitch(std::uint32_t voice, std::uint32_t bend) {
    if (voice >= VOICE_SLOTS) return;
    if (is_percussion_voice(voice) && voice != BASS_DRUM) return;
    if (bend > MAX_BEND) bend = MAX_BEND;
    fm_set_voice_bend(voice, bend);
    // The bass drum is keyed through 0xBD; its KEY-ON bit stays clear.
    std::uint32_t key = is_percussion_voice(voice) ? 0 : pitch.voice_key_on[voice];
    fm_set_voice_freq(voice, pitch.voice_note[voice], key);
}

void fm_silence_voice(std::uint32_t voice) {
    if (voice >= VOICE_SLOTS) return;
    opl_write_voice(0xA0, voice, 0);
    opl_write_voice(0xB0, voice, 0);
    pitch.voice_key_on[voice] = 0;
}

} // namespace fmdriver
