// How a reader sees a recomposed syllable: the measures HAN.FNT is fitted
// and judged by.
//
// A stroke one pixel off matters little to a reader; a stray dot, or a
// letter that turns into another, matters much. So glyphs are compared
// blurred: each pixel is replaced by the count of ink in its 3x3
// neighbourhood, and two glyphs are as far apart as the sum of the absolute
// differences of those counts. A recomposed syllable is confusable when some
// other syllable's blurred glyph is at least as near to it as its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/hex_font.h"
#include "tools/fontbuild/ksx1001.h"

namespace fontbuild {

// A syllable more than this many pixels from its glyph is far off.
inline constexpr int FAR_OFF_PIXELS = 8;

// 3x3 box sums of a cell, row after row (0-9 each).
using BlurCell = std::array<std::uint8_t, 256>;
BlurCell blur_cell(const Cell16& cell);
int blur_distance(const BlurCell& a, const BlurCell& b);
int pixel_distance(const Cell16& a, const Cell16& b);

// Pieces of ink (pixels touching at a side or corner) of one or two pixels
// in cell that are not pieces of reference as well.
int stray_dots(const Cell16& cell, const Cell16& reference);

// The pixels of a cell with no inked neighbour, and with exactly one: what
// stray dots are made of.
struct SmallPieces {
    Cell16 alone{};
    Cell16 one_neighbour{};
};
SmallPieces small_pieces(const Cell16& cell);
int stray_dots(const Cell16& cell, const SmallPieces& reference);

// The strokes a reader needs to see: a glyph's thin stems (ink with no ink
// left or right, some above or below) and thin bars (the same turned).
struct StrokeMask {
    Cell16 stems{};
    Cell16 bars{};
};
StrokeMask stroke_mask(const Cell16& reference);
// Pixels of the reference's stems and bars that cell has no ink for, not
// even one pixel across the stroke: a stroke one pixel off is still there,
// a stem cut short or a bar gone is not.
int broken_strokes(const Cell16& cell, const StrokeMask& strokes);

// Pieces of ink (pixels touching at a side or corner) of three pixels or
// more. Two letters run together, or one split, change the count.
int ink_pieces(const Cell16& cell);

// Whether two different component glyphs of the syllable draw bars (runs of
// three pixels or more) on adjacent rows, side by side for three columns or
// more where the target has no ink on both rows: one bar drawn twice, a row
// apart, as a ㅜ on one row over a final ㄴ that carries the bar a row lower.
bool doubled_bar(const HanFont& font, std::uint16_t code, const Cell16& target);

// A compatibility letter and its Johab code when it stands alone: an initial
// with fill medial and final, a vowel with fill initial and final, or a
// final cluster with fill initial and medial.
struct LoneLetter {
    std::uint16_t code;
    char32_t letter;
};
std::span<const LoneLetter> lone_letters();

// What the fit aims at: the font's syllables, each with the glyph it should
// come out as, and the lone letters, each with the letter at the place
// composition puts it (cut out of the syllables that share its component
// glyph) and the font's own glyph of the letter.
struct HanTargets {
    std::vector<SyllableTarget> syllables; // Unicode order; common = in KS X 1001
    std::vector<SyllableTarget> lone;      // in lone_letters() order, from the front
    std::vector<Cell16> lone_glyphs;       // the .hex glyph of each (blank if it has none)
};
HanTargets han_targets(const HexFont& font, const Ksx1001& charset);

// Every target's blurred glyph and, for each, the others within
// NEIGHBOUR_RADIUS of it, nearest first.
class ConfusionIndex {
public:
    static constexpr int NEIGHBOUR_RADIUS = 160;
    struct Neighbour {
        std::uint32_t index;
        std::int32_t distance;
    };

    explicit ConfusionIndex(const std::vector<SyllableTarget>& targets,
                            int radius = NEIGHBOUR_RADIUS);
    std::size_t size() const { return blurred_.size(); }
    const BlurCell& blurred(std::size_t k) const { return blurred_[k]; }
    std::span<const Neighbour> neighbours(std::size_t k) const {
        return {list_.data() + start_[k], list_.data() + start_[k + 1]};
    }
    // Whether another target's blurred glyph is at least as near to the
    // blurred recomposition of target k as its own.
    bool confusable(std::size_t k, const BlurCell& recomposed) const;

private:
    int radius_;
    std::vector<BlurCell> blurred_;
    std::vector<std::uint32_t> start_;
    std::vector<Neighbour> list_;
};

// How one target comes out.
struct Verdict {
    int wrong = 0;      // pixels
    int stray = 0;      // stray dots
    bool confusable = false;
    bool blank = false; // no ink although the target has some
    int missing = 0;    // pixels of the target's ink left out
    int ink = 0;        // pixels of ink in the target
    int broken = 0;     // pixels of the target's stems and bars missing (broken_strokes)
    int pieces = 0;     // ink_pieces of the recomposition less the target's (either sign)
    bool doubled_bar = false;
    bool far_off() const { return wrong > FAR_OFF_PIXELS; }
    // Two strokes of different letters doubled a row apart, or letters run
    // into one another (fewer pieces of ink than the target).
    bool doubled() const { return doubled_bar || pieces < 0; }
    // A lone letter fails when blank, a fragment (a quarter of its strokes
    // gone), stray-dotted, far off or confusable.
    bool lone_fails() const {
        return blank || 4 * missing > ink || stray != 0 || far_off() || confusable;
    }
};

struct Legibility {
    int syllables = 0, common = 0;
    int exact = 0, exact_common = 0;
    std::int64_t wrong = 0, wrong_common = 0;
    int confusable = 0, confusable_common = 0;
    int far_off = 0, far_off_common = 0;
    int stray = 0, stray_common = 0; // syllables with stray dots
    int broken = 0, broken_common = 0; // syllables with a stem or bar broken
    int joined = 0, joined_common = 0; // syllables whose pieces of ink differ in number
    int doubled = 0, doubled_common = 0; // syllables with strokes doubled or run together
    int doubled_bars = 0, doubled_bars_common = 0; // of those, with a doubled bar
    std::vector<Verdict> syllable_verdicts;
    std::vector<Verdict> lone_verdicts;
    std::vector<char32_t> failing_lone;
};

// Measures the font against the targets. The indexes are built from
// targets.syllables and targets.lone.
Legibility measure_legibility(const HanFont& font, const HanTargets& targets,
                              const ConfusionIndex& syllables, const ConfusionIndex& lone);

// The figures as fnt-build prints them, one line each.
std::vector<std::string> legibility_lines(const Legibility& l);

} // namespace fontbuild
