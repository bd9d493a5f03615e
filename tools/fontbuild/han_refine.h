// The second stage of the HAN.FNT fit: after the pixel fit, component
// pixels are flipped one at a time wherever that makes the font read better.
//
// What "better" means, in order: no syllable blurred-confusable with
// another, no stray dots, no lone letter failing, few far-off syllables,
// then many exact syllables and few wrong pixels, each target counted by its
// weight (see han_legibility.h for the measures).
#pragma once

#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/han_legibility.h"

#include <string>

namespace fontbuild {

struct RefineOptions {
    // Sweeps over the failing targets; the search stops earlier when a sweep
    // changes nothing.
    int sweeps = 3;
    // After the failing targets, sweeps over every target with a wrong pixel.
    int polish_sweeps = 1;
};

// Costs of one target, to be multiplied by its weight.
inline constexpr std::int64_t CONFUSABLE_COST = 1 << 9;
inline constexpr std::int64_t MARGIN_COST = 1 << 5; // per blur unit short of a safe margin
inline constexpr std::int64_t STRAY_DOT_COST = 1 << 11;
inline constexpr std::int64_t BROKEN_STROKE_COST = 1 << 6; // per pixel of stem or bar
inline constexpr std::int64_t PIECES_COST = 1 << 8;        // per piece of ink more or fewer
inline constexpr std::int64_t FAR_OFF_COST = 1 << 7;
inline constexpr std::int64_t INEXACT_COST = 8;
inline constexpr std::int64_t WRONG_PIXEL_COST = 1;

// Weights of the targets, against 1 for a syllable outside KS X 1001.
inline constexpr std::uint32_t COMMON_WEIGHT = 4;
inline constexpr std::uint32_t LONE_WEIGHT = 64;
// Added per binary digit of the syllable's count in real text
// (syllable_frequency.h): 2 for a syllable seen once, 28 for the commonest.
inline constexpr std::uint32_t FREQUENCY_WEIGHT = 2;
// In the pixel fit, the syllables of ㅝ ㅞ ㅟ before a final weigh this many
// times more, so that initial set 7 is drawn at their height.
inline constexpr std::uint32_t U_FAMILY_WEIGHT = 8;

// The syllables with their weights: KS X 1001 and frequency.
std::vector<SyllableTarget> weighted_syllables(const std::vector<SyllableTarget>& syllables);

// The whole fit: the pixel fit of han_font.h over the syllables and the lone
// letters by their weights, then the search below. With refine false, the
// pixel fit alone (for quick builds and tests).
HanFont fit_legible_han_font(const HanTargets& targets, const ConfusionIndex& syllable_index,
                             const ConfusionIndex& lone_index, bool refine = true,
                             const RefineOptions& options = {});

// A key for the fit's result: a hash of everything it depends on (the
// targets, their weights, the search's costs and options and the fit's own
// version), as 16 hex digits.
std::string fit_key(const HanTargets& targets, const RefineOptions& options = {});

// Improves the font in place. Each index is built from the targets beside it.
void refine_for_legibility(HanFont& font, const std::vector<SyllableTarget>& syllables,
                           const ConfusionIndex& syllable_index,
                           const std::vector<SyllableTarget>& lone, const ConfusionIndex& lone_index,
                           const RefineOptions& options = {});

} // namespace fontbuild
