// HAN.FNT: the 8x4x4 component sets a Hangul syllable is overlaid from, and
// their fit to a font's precomposed syllables.
//
// The file holds 360 glyph slots of 32 bytes, slot n at offset 32 * n:
//   slots   0-159  initial consonants: 8 sets of 20 glyphs
//   slots 160-247  medial vowels:      4 sets of 22 glyphs
//   slots 248-359  final consonants:   4 sets of 28 glyphs
// Glyph 0 of a set stands for an absent component and is never drawn.
//
// A syllable is drawn as the OR of one glyph from each group that is present,
// the sets chosen by the medial vowel and by whether there is a final
// consonant (and, for the medial set, whether the initial is ㄱ or ㅋ). The
// composition here follows the viewer's step for step, so that the fidelity
// printed is the fidelity seen on screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/fontbuild/hex_font.h"

namespace fontbuild {

inline constexpr std::size_t HAN_FONT_BYTES = 11520;
inline constexpr int HAN_SLOTS = 360;

constexpr int initial_slot(int set, int glyph) { return set * 20 + glyph; }
constexpr int medial_slot(int set, int glyph) { return 160 + set * 22 + glyph; }
constexpr int final_slot(int set, int glyph) { return 248 + set * 28 + glyph; }

struct HanFont {
    std::array<Cell16, HAN_SLOTS> slots{};
};

// The slots a syllable code is drawn from, in drawing order (initial, medial,
// final); -1 for an absent component. Invalid field values count as absent.
using SyllableSlots = std::array<int, 3>;
SyllableSlots syllable_slots(std::uint16_t code);

// 1 when bit 15 is set and all three fields hold valid values.
bool is_hangul_code(std::uint16_t code);

// The Johab code of a precomposed syllable U+AC00-U+D7A3; 0 for any other character.
std::uint16_t johab_of_syllable(char32_t syllable);

// The syllable as the viewer composes it from the font.
Cell16 compose_syllable(const HanFont& font, std::uint16_t code);

// A syllable and the bitmap it should come out as. The weight says how much
// the fit cares about it against the others.
struct SyllableTarget {
    std::uint16_t code = 0;
    Cell16 cell{};
    bool common = false; // one of the 2350 syllables of KS X 1001
    std::uint32_t weight = 1;
};

// Every precomposed syllable the .hex font has, in Unicode order.
std::vector<SyllableTarget> syllable_targets(const HexFont& font);

struct Fidelity {
    int syllables = 0;
    int exact = 0;                  // recomposed without a wrong pixel
    std::int64_t wrong_pixels = 0;  // over all syllables
};

// How closely the font recomposes the targets.
Fidelity measure_fidelity(const HanFont& font, const std::vector<SyllableTarget>& targets);

struct FitOptions {
    // Rounds of reweighting after the first, plain fit; 0 stops at the plain fit.
    int reweight_rounds = 5;
};

// Chooses every pixel of every component glyph so that the recomposed targets
// come closest to the targets. Slots no target uses stay blank.
HanFont fit_han_font(const std::vector<SyllableTarget>& targets, const FitOptions& options = {});

// HAN.FNT's 11520 bytes, and back.
std::vector<std::uint8_t> han_font_bytes(const HanFont& font);
HanFont han_font_from_bytes(const std::vector<std::uint8_t>& bytes);

} // namespace fontbuild
