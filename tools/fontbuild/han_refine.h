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

// Costs of one target, to be multiplied by its weight.
struct SearchCosts {
    std::int64_t confusable = 1 << 9;
    std::int64_t margin = 1 << 5; // per blur unit short of a safe margin
    std::int64_t stray_dot = 1 << 11;
    std::int64_t broken_stroke = 1 << 6; // per pixel of stem or bar
    std::int64_t pieces = 1 << 8;        // per piece of ink more or fewer
    std::int64_t doubled_bar = 1 << 9;   // two letters' bars a row apart
    std::int64_t far_off = 1 << 7;
    std::int64_t inexact = 64;
    std::int64_t wrong_pixel = 1;
};

// Where the letters of initial set 7 stand, which serves both the vowels
// built on ㅗ (ㅘ ㅙ ㅚ ㅢ) and those on ㅜ (ㅝ ㅞ ㅟ) before a final.
enum class Set7Height {
    u_family, // as all the ㅝ ㅞ ㅟ syllables draw the letter
    reading,  // a row lower, the ㅜ family drawn with one blank row between letter and bar
    fitted,   // fitted like any other glyph, a compromise of the two heights
};

struct RefineOptions {
    // Glyphs drawn before the pixel fit, which fits the others around them.
    Set7Height set7 = Set7Height::reading;
    // The ㄴ finals (ㄴ ㄵ ㄶ) of final set 3 (under ㅗ ㅛ ㅜ ㅠ ㅡ) as the
    // letter alone, without the bar a row lower that the font gives ㅜ and
    // ㅠ before them: drawn into the final, that bar doubles the ㅜ of every
    // other final.
    bool set3_n_finals_alone = true;
    // Syllables weighed by how often they occur in real text as well (see below).
    bool frequency_weights = true;
    // Sweeps over the failing targets; the search stops earlier when a sweep
    // changes nothing.
    int sweeps = 3;
    // After the failing targets, sweeps over every target with a wrong pixel.
    int polish_sweeps = 1;
    // Costed by what a reader sees: confusion, stray dots, doubled bars and
    // far-off syllables, then exactness. Broken strokes and pieces of ink
    // counted in the cost as well made a fit that an OCR engine reads worse.
    SearchCosts costs{.broken_stroke = 0, .pieces = 0, .inexact = 8};
    // Then sweeps over what still reads wrong (glyph moves included), at
    // other costs; none by default (they read no better).
    int final_sweeps = 0;
    SearchCosts final_costs{.inexact = 12};
};

// Weights of the targets, against 1 for a syllable outside KS X 1001.
inline constexpr std::uint32_t COMMON_WEIGHT = 4;
inline constexpr std::uint32_t LONE_WEIGHT = 64;
// Added per binary digit of the syllable's count in real text
// (syllable_frequency.h): 2 for a syllable seen once, 28 for the commonest.
inline constexpr std::uint32_t FREQUENCY_WEIGHT = 2;

// The syllables with their weights: KS X 1001 and frequency (or KS X 1001 alone).
std::vector<SyllableTarget> weighted_syllables(const std::vector<SyllableTarget>& syllables,
                                               bool by_frequency = true);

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

// Improves the font in place. Each index is built from the targets beside
// it; the held slots are left as they are.
void refine_for_legibility(HanFont& font, const std::vector<SyllableTarget>& syllables,
                           const ConfusionIndex& syllable_index,
                           const std::vector<SyllableTarget>& lone, const ConfusionIndex& lone_index,
                           const RefineOptions& options = {},
                           const std::array<bool, HAN_SLOTS>& held = {});

} // namespace fontbuild
