/*
 * Measures how readable the Hangul glyphs composed from a component font are, by setting each
 * composed cell against a target cell. han_targets takes the syllable targets from the source font
 * and cuts a target for each lone letter out of them. A ConfusionIndex built over each of the two
 * lists stores which targets look alike when blurred. measure_legibility then composes each
 * target's code, runs the pixel, stroke, piece and blur tests on the result and adds the verdicts
 * up, and legibility_lines turns the totals into text. Targets, index entries, verdicts and
 * LONE_LETTERS are matched by position, so their order must stay the same throughout.
 */
#include "tools/fontbuild/han_legibility.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "host/common/johab_code.h"

namespace fontbuild {

namespace {

// Column 0 is bit 15. A place outside the cell reads as blank, so callers may probe neighbours at
// the edges without checking.
bool ink_at(const Cell16& cell, int row, int column) {
    return row >= 0 && row < 16 && column >= 0 && column < 16 &&
           (cell[static_cast<std::size_t>(row)] >> (15 - column) & 1) != 0;
}

// The 51 compatibility letters U+3131-U+3163 as Johab encodes them alone.
constexpr std::array<LoneLetter, 51> LONE_LETTERS{{
    {0x8841, U'ㄱ'}, {0x8C41, U'ㄲ'}, {0x8444, U'ㄳ'}, {0x9041, U'ㄴ'}, {0x8446, U'ㄵ'},
    {0x8447, U'ㄶ'}, {0x9441, U'ㄷ'}, {0x9841, U'ㄸ'}, {0x9C41, U'ㄹ'}, {0x844A, U'ㄺ'},
    {0x844B, U'ㄻ'}, {0x844C, U'ㄼ'}, {0x844D, U'ㄽ'}, {0x844E, U'ㄾ'}, {0x844F, U'ㄿ'},
    {0x8450, U'ㅀ'}, {0xA041, U'ㅁ'}, {0xA441, U'ㅂ'}, {0xA841, U'ㅃ'}, {0x8454, U'ㅄ'},
    {0xAC41, U'ㅅ'}, {0xB041, U'ㅆ'}, {0xB441, U'ㅇ'}, {0xB841, U'ㅈ'}, {0xBC41, U'ㅉ'},
    {0xC041, U'ㅊ'}, {0xC441, U'ㅋ'}, {0xC841, U'ㅌ'}, {0xCC41, U'ㅍ'}, {0xD041, U'ㅎ'},
    {0x8461, U'ㅏ'}, {0x8481, U'ㅐ'}, {0x84A1, U'ㅑ'}, {0x84C1, U'ㅒ'}, {0x84E1, U'ㅓ'},
    {0x8541, U'ㅔ'}, {0x8561, U'ㅕ'}, {0x8581, U'ㅖ'}, {0x85A1, U'ㅗ'}, {0x85C1, U'ㅘ'},
    {0x85E1, U'ㅙ'}, {0x8641, U'ㅚ'}, {0x8661, U'ㅛ'}, {0x8681, U'ㅜ'}, {0x86A1, U'ㅝ'},
    {0x86C1, U'ㅞ'}, {0x86E1, U'ㅟ'}, {0x8741, U'ㅠ'}, {0x8761, U'ㅡ'}, {0x8781, U'ㅢ'},
    {0x87A1, U'ㅣ'},
}};
static_assert(LONE_LETTERS.size() == 51);

// Field values of a code, and the code of field values.
int initial_field(std::uint16_t code) { return static_cast<int>(host::johab::initial_field(code)); }
int medial_field(std::uint16_t code) { return static_cast<int>(host::johab::medial_field(code)); }
int final_field(std::uint16_t code) { return static_cast<int>(host::johab::final_field(code)); }
// Packs the three five-bit fields below the set top bit. Lone ㄱ has initial 2 and the fills 2 and
// 1 for medial and final: 0x8000 | 0x0800 | 0x0040 | 1 = 0x8841, its entry in LONE_LETTERS.
std::uint16_t code_of(int initial, int medial, int final_) {
    return static_cast<std::uint16_t>(0x8000 | initial << 10 | medial << 5 | final_);
}

constexpr int FILL_INITIAL = host::johab::INITIAL_FILL;
constexpr int FILL_MEDIAL = host::johab::MEDIAL_FILL;
constexpr int FILL_FINAL = host::johab::FINAL_FILL;
constexpr int INITIAL_K = 2, FINAL_K = 2; // ㄱ

// Medial field values of the vowels a lone initial's glyph serves (initial set
// 0: beside the vowel, no final), or those a lone final's glyph serves (final
// set 0), as composition chooses the sets.
std::vector<int> set_0_vowels(bool finals) {
    std::vector<int> v;
    for (unsigned m = 0; m < 32; ++m) {
        if (!host::johab::valid_medial(m) || m == host::johab::MEDIAL_FILL) continue;
        const auto medial = static_cast<int>(m);
        // ㄱ can stand in for the other consonants here because the initial and final sets depend
        // only on the vowel and on whether there is a final. Only the medial set looks at which
        // initial it is, and slots[1] is not read.
        const SyllableSlots slots =
            syllable_slots(code_of(INITIAL_K, medial, finals ? FINAL_K : FILL_FINAL));
        // Set 0 of the finals is slots 248-275 and set 0 of the initials 0-19, so being below the
        // first slot of set 1 is enough. An absent component's -1 would pass too, but the
        // component tested is present here.
        if (finals ? slots[2] < final_slot(1, 0) : slots[0] < initial_slot(1, 0))
            v.push_back(medial);
    }
    return v;
}

// The field values of the consonants, fill left out, in order.
std::vector<int> consonant_values(bool (*valid)(unsigned), unsigned fill) {
    // A field is five bits wide and not all of its 32 values are letters, so the values are
    // filtered rather than counted through.
    std::vector<int> v;
    for (unsigned f = 0; f < 32; ++f)
        if (valid(f) && f != fill) v.push_back(static_cast<int>(f));
    return v;
}
std::vector<int> initial_values() {
    return consonant_values(host::johab::valid_initial, host::johab::INITIAL_FILL);
}
std::vector<int> final_values() {
    return consonant_values(host::johab::valid_final, host::johab::FINAL_FILL);
}

// Counts of ink over a family of glyphs, pixel by pixel.
struct InkCount {
    // Indexed by pixel number, 16 * row + column, as in the other functions that take a p.
    std::array<int, 256> ink{};
    int glyphs = 0;
    void add(const Cell16& cell) {
        ++glyphs;
        for (int p = 0; p < 256; ++p) ink[static_cast<std::size_t>(p)] += ink_at(cell, p / 16, p % 16);
    }
    // Inked in at least num/den of the glyphs.
    bool share(int p, int num, int den) const {
        // Multiplied out to stay in whole numbers: of 19 glyphs, 4/5 needs 16 inked, since 16 * 5
        // = 80 reaches 19 * 4 = 76 and 15 * 5 = 75 does not. An empty family shares nothing, which
        // keeps a reference blank where the font has no syllables to cut it from.
        return glyphs != 0 && ink[static_cast<std::size_t>(p)] * den >= glyphs * num;
    }
};

void set_ink(Cell16& cell, int p) {
    cell[static_cast<std::size_t>(p / 16)] |= static_cast<std::uint16_t>(0x8000 >> (p % 16));
}

// The letter at the place composition puts it, cut out of the font's
// syllables that share its component glyph: strokes that the other letters
// of those syllables draw in (nearly) all of them are theirs, not its.
Cell16 lone_reference(const LoneLetter& letter, const std::vector<const Cell16*>& by_code) {
    // The table is indexed by the low 15 bits, as bit 15 is set in each code. The result is null
    // where the font lacks the syllable, so callers test it first.
    auto glyph = [&](int i, int m, int f) { return by_code[code_of(i, m, f) & 0x7FFF]; };
    Cell16 ref{};
    const std::uint16_t code = letter.code;
    if (initial_field(code) != FILL_INITIAL) {
        // Beside the vowels of initial set 0: what the initial has where the vowel has not.
        const std::vector<int> beside = set_0_vowels(false);
        // For each vowel, vowel counts the syllables of all initials beside it and own just the
        // one with the wanted initial. Ink that stays while the initial changes belongs to the
        // vowel.
        std::vector<InkCount> vowel(beside.size()), own(beside.size());
        for (std::size_t v = 0; v < beside.size(); ++v)
            for (int i : initial_values()) {
                const Cell16* g = glyph(i, beside[v], FILL_FINAL);
                if (!g) continue;
                vowel[v].add(*g);
                if (i == initial_field(code)) own[v].add(*g);
            }
        for (int p = 0; p < 256; ++p) {
            int inked = 0, counted = 0;
            for (std::size_t v = 0; v < beside.size(); ++v) {
                // A vowel has no vote on a pixel its own strokes cover, because the initial cannot
                // be told apart there, nor where the wanted syllable is lacking. own holds one
                // glyph at most, so a share of 1/1 means that this glyph has the ink.
                if (own[v].glyphs == 0 || vowel[v].share(p, 4, 5)) continue;
                ++counted;
                inked += own[v].share(p, 1, 1);
            }
            // A strict majority of the vowels that voted: 5 of 8 sets the pixel, 4 of 8 leaves it
            // blank. A pixel no vowel could vote on stays blank.
            if (counted != 0 && 2 * inked > counted) set_ink(ref, p);
        }
    } else if (medial_field(code) != FILL_MEDIAL) {
        // With the initials of medial set 1: what (nearly) all of them have.
        InkCount all;
        // medial_slot(1, 0) is 182, so initials whose vowel is drawn from medial set 0 are left
        // out. The strokes of the rest vary from initial to initial and fall below the four
        // fifths, while the vowel's remain.
        for (int i : initial_values())
            if (syllable_slots(code_of(i, medial_field(code), FILL_FINAL))[1] >= medial_slot(1, 0))
                if (const Cell16* g = glyph(i, medial_field(code), FILL_FINAL)) all.add(*g);
        for (int p = 0; p < 256; ++p)
            if (all.share(p, 4, 5)) set_ink(ref, p);
    } else {
        // Under the vowels of final set 0: what most syllables with the final
        // have and nearly all syllables with any final have not.
        InkCount own, any;
        // any counts the wanted final along with the others. A pixel is taken for the shared
        // initial or vowel only when four fifths of that whole family ink it; half of the wanted
        // final's own syllables is enough to keep it otherwise.
        const std::vector<int> under = set_0_vowels(true);
        for (int i : initial_values())
            for (int m : under)
                for (int f : final_values())
                    if (const Cell16* g = glyph(i, m, f)) {
                        any.add(*g);
                        if (f == final_field(code)) own.add(*g);
                    }
        for (int p = 0; p < 256; ++p)
            if (own.share(p, 1, 2) && !any.share(p, 4, 5)) set_ink(ref, p);
    }
    return ref;
}

// Unlike ink_at this has no range check: p must lie in 0-255.
bool bit_at(const Cell16& cell, int p) {
    return (cell[static_cast<std::size_t>(p / 16)] >> (15 - p % 16) & 1) != 0;
}

} // namespace

// Gives each pixel the count of ink in the 3x3 square around it, 0 to 9, with blank beyond the
// edges. A lone dot inside the cell adds 9 to the total, one in a corner 4.
BlurCell blur_cell(const Cell16& cell) {
    // Row sums of three columns, then three of those rows.
    std::array<std::array<std::uint8_t, 16>, 18> across{};
    // Rows are stored one further down, leaving rows 0 and 17 blank, so that the sum below needs
    // no special case for the top and bottom edges.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            across[static_cast<std::size_t>(r + 1)][static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(ink_at(cell, r, c - 1) + ink_at(cell, r, c) +
                                          ink_at(cell, r, c + 1));
    BlurCell b{};
    for (std::size_t r = 0; r < 16; ++r)
        for (std::size_t c = 0; c < 16; ++c)
            b[r * 16 + c] =
                static_cast<std::uint8_t>(across[r][c] + across[r + 1][c] + across[r + 2][c]);
    return b;
}

// Sum of absolute differences. A dot moved one column sideways inside the cell costs 6, two dots
// far apart 18, although pixel_distance gives 2 for both. It obeys the triangle inequality, which
// ConfusionIndex::confusable depends on; another measure put here must obey it too.
int blur_distance(const BlurCell& a, const BlurCell& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d += std::abs(a[i] - b[i]);
    return d;
}

int pixel_distance(const Cell16& a, const Cell16& b) {
    int d = 0;
    for (std::size_t r = 0; r < 16; ++r) d += std::popcount(static_cast<std::uint16_t>(a[r] ^ b[r]));
    return d;
}

// Handles the 16 pixels of a row at once, one per bit, and sorts out the inked ones that have no
// inked neighbour or exactly one, corners included.
SmallPieces small_pieces(const Cell16& cell) {
    SmallPieces pieces;
    for (std::size_t r = 0; r < 16; ++r) {
        const std::uint16_t above = r > 0 ? cell[r - 1] : 0, below = r < 15 ? cell[r + 1] : 0;
        const std::uint16_t here = cell[r];
        // Each neighbour's ink shifted onto the pixel it neighbours.
        const std::array<std::uint16_t, 8> n{
            static_cast<std::uint16_t>(above << 1), above, static_cast<std::uint16_t>(above >> 1),
            static_cast<std::uint16_t>(here << 1), static_cast<std::uint16_t>(here >> 1),
            static_cast<std::uint16_t>(below << 1), below, static_cast<std::uint16_t>(below >> 1)};
        // A count per bit that stops at two: one marks pixels with at least one neighbour, two
        // those with at least two.
        std::uint16_t one = 0, two = 0;
        for (std::uint16_t m : n) {
            // two must be updated before one. The other way round, a pixel's first neighbour would
            // already count as its second.
            two = static_cast<std::uint16_t>(two | (one & m));
            one = static_cast<std::uint16_t>(one | m);
        }
        pieces.alone[r] = static_cast<std::uint16_t>(here & ~one);
        pieces.one_neighbour[r] = static_cast<std::uint16_t>(here & one & ~two);
    }
    return pieces;
}

// Counts pieces of one or two pixels in the cell that are not such pieces at the same place in the
// reference. A dot left over from a longer stroke of the reference therefore counts, while a dot
// the reference has too does not.
int stray_dots(const Cell16& cell, const SmallPieces& reference) {
    const SmallPieces pieces = small_pieces(cell);
    int dots = 0;
    for (std::size_t r = 0; r < 16; ++r) {
        dots += std::popcount(static_cast<std::uint16_t>(pieces.alone[r] & ~reference.alone[r]));
        // A two-pixel piece: two pixels of one neighbour each, next to each
        // other; counted from its first pixel (the other is to its right or below).
        for (std::uint16_t ends = pieces.one_neighbour[r]; ends != 0;
             ends = static_cast<std::uint16_t>(ends & (ends - 1))) {
            // Takes the rightmost pixel still in ends; the loop step then clears that lowest bit.
            const int col = 15 - std::countr_zero(ends);
            const int p = static_cast<int>(r) * 16 + col;
            int q = -1;
            // If the only neighbour lies to the left or above, q stays -1 and the pair is counted
            // from that other pixel instead, so no pair counts twice.
            if (col < 15 && ink_at(cell, static_cast<int>(r), col + 1)) q = p + 1;
            for (int dc = -1; dc <= 1 && q < 0; ++dc)
                if (ink_at(cell, static_cast<int>(r) + 1, col + dc)) q = p + 16 + dc;
            // A neighbour that has further neighbours of its own makes p the end of a longer
            // stroke, not half of a two-pixel piece.
            if (q < 0 || !bit_at(pieces.one_neighbour, q)) continue;
            dots += !(bit_at(reference.one_neighbour, p) && bit_at(reference.one_neighbour, q));
        }
    }
    return dots;
}

int stray_dots(const Cell16& cell, const Cell16& reference) {
    return stray_dots(cell, small_pieces(reference));
}

// Marks the parts of strokes one pixel thick: stems have ink above or below but none beside them,
// bars the reverse. Crossings, corners, thick areas and single dots fall in neither mask, so
// broken_strokes does not judge them.
StrokeMask stroke_mask(const Cell16& reference) {
    StrokeMask m;
    for (std::size_t r = 0; r < 16; ++r) {
        const std::uint16_t here = reference[r];
        const std::uint16_t above = r > 0 ? reference[r - 1] : 0, below = r < 15 ? reference[r + 1] : 0;
        const auto across = static_cast<std::uint16_t>(here << 1 | here >> 1);
        m.stems[r] = static_cast<std::uint16_t>(here & ~across & (above | below));
        m.bars[r] = static_cast<std::uint16_t>(here & ~above & ~below & across);
    }
    return m;
}

// Counts stroke pixels of the reference that have no ink at their place or one step across the
// stroke: left or right for a stem, up or down for a bar. A stroke moved sideways by one pixel is
// therefore not broken, but a gap in it is.
int broken_strokes(const Cell16& cell, const StrokeMask& strokes) {
    int broken = 0;
    for (std::size_t r = 0; r < 16; ++r) {
        const std::uint16_t here = cell[r];
        const std::uint16_t above = r > 0 ? cell[r - 1] : 0, below = r < 15 ? cell[r + 1] : 0;
        const auto across = static_cast<std::uint16_t>(here | here << 1 | here >> 1);
        broken += std::popcount(static_cast<std::uint16_t>(strokes.stems[r] & ~across));
        broken += std::popcount(static_cast<std::uint16_t>(strokes.bars[r] & ~(above | here | below)));
    }
    return broken;
}

int ink_pieces(const Cell16& cell) {
    // Runs of ink in each row, joined with the runs of the row above that
    // they touch (corners included).
    struct Run {
        std::uint16_t mask;
        // size is kept up to date only in a root, a run that is its own parent.
        int parent, size;
    };
    // A row of 16 pixels holds at most 8 runs, as in 1010101010101010, so the array cannot
    // overflow.
    std::array<Run, 16 * 8> runs{};
    int n = 0;
    // Follows the parents to the root and shortens the path on the way by pointing each run
    // visited at its grandparent.
    auto root = [&](int i) {
        while (runs[static_cast<std::size_t>(i)].parent != i)
            i = runs[static_cast<std::size_t>(i)].parent = runs[static_cast<std::size_t>(
                runs[static_cast<std::size_t>(i)].parent)].parent;
        return i;
    };
    int previous_begin = 0;
    for (std::size_t r = 0; r < 16; ++r) {
        const int begin = n;
        for (std::uint16_t rest = cell[r]; rest != 0;) {
            // The leftmost run of rest: from its top bit down to the first blank.
            const int top = 15 - std::countl_zero(rest);
            // Shifts the run's top bit up to bit 15 and counts the ones from there. For 0x0E40 top
            // is 11 and length 3, and the mask below becomes 0x0FFF & ~0x01FF = 0x0E00, leaving
            // 0x0040 for the next turn.
            const int length = std::countl_one(static_cast<std::uint16_t>(rest << (15 - top)));
            const auto run = static_cast<std::uint16_t>(((1u << (top + 1)) - 1) &
                                                        ~((1u << (top + 1 - length)) - 1));
            rest = static_cast<std::uint16_t>(rest & ~run);
            runs[static_cast<std::size_t>(n)] = {run, n, length};
            // Widened by one pixel each way, so that a run above touching only at a corner also
            // overlaps.
            const auto reach = static_cast<std::uint16_t>(run | run << 1 | run >> 1);
            for (int j = previous_begin; j < begin; ++j) {
                if ((runs[static_cast<std::size_t>(j)].mask & reach) == 0) continue;
                const int a = root(j), b = root(n);
                // A run closing a ring meets the same piece twice. Joining it again would add the
                // piece's size to itself.
                if (a == b) continue;
                runs[static_cast<std::size_t>(b)].parent = a;
                runs[static_cast<std::size_t>(a)].size += runs[static_cast<std::size_t>(b)].size;
            }
            ++n;
        }
        previous_begin = begin;
    }
    // Pieces of one or two pixels are left out; stray_dots deals with those.
    int pieces = 0;
    for (int i = 0; i < n; ++i)
        pieces += root(i) == i && runs[static_cast<std::size_t>(i)].size >= 3;
    return pieces;
}

// Tells whether bars of two components lie a row apart, one over the other, where the target is
// not inked in both rows. Composition ORs the glyphs, so such bars show as one thick or doubled
// stroke.
bool doubled_bar(const HanFont& font, std::uint16_t code, const Cell16& target) {
    // The pixels of a row that belong to runs of three or more.
    auto bars = [](std::uint16_t row) {
        // Leaves the rightmost pixel of each three in a row, which the next line spreads back to
        // the left: 11110000 gives 00110000 and then 11110000 again, while a run of two vanishes.
        const auto starts = static_cast<std::uint16_t>(row & row >> 1 & row >> 2);
        return static_cast<std::uint16_t>(starts | starts << 1 | starts << 2);
    };
    // The loops take each pair of components in both orders, since either may hold the upper bar.
    const SyllableSlots slots = syllable_slots(code);
    for (int a : slots)
        for (int b : slots) {
            if (a < 0 || b < 0 || a == b) continue;
            const Cell16& upper = font.slots[static_cast<std::size_t>(a)];
            const Cell16& lower = font.slots[static_cast<std::size_t>(b)];
            for (std::size_t r = 0; r + 1 < 16; ++r) {
                const auto side_by_side = static_cast<std::uint16_t>(
                    bars(upper[r]) & bars(lower[r + 1]) & ~(target[r] & target[r + 1]));
                // Three columns in all are enough; they need not be adjacent.
                if (std::popcount(side_by_side) >= 3) return true;
            }
        }
    return false;
}

std::span<const LoneLetter> lone_letters() { return LONE_LETTERS; }

HanTargets han_targets(const HexFont& font, const Ksx1001& charset) {
    HanTargets t;
    t.syllables = syllable_targets(font);
    // Indexed by the distance from U+AC00. Rows 16 to 40 of 94 columns are the 25 * 94 = 2350
    // syllables of the standard.
    std::vector<bool> common(0xD7A4 - 0xAC00, false);
    for (int row = 16; row <= 40; ++row)
        for (int column = 1; column <= 94; ++column) {
            const char32_t c = charset.character(row, column);
            if (c >= 0xAC00 && c <= 0xD7A3) common[c - 0xAC00] = true;
        }
    // The targets carry a code but no character, so the marks are carried over from Unicode order
    // to the code's low 15 bits.
    std::vector<bool> common_code(0x8000, false);
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c)
        common_code[johab_of_syllable(c) & 0x7FFF] = common[c - 0xAC00];
    // The pointers lead into t.syllables, which must not grow or be reordered while by_code is in
    // use.
    std::vector<const Cell16*> by_code(0x8000, nullptr);
    for (SyllableTarget& s : t.syllables) {
        by_code[s.code & 0x7FFF] = &s.cell;
        s.common = common_code[s.code & 0x7FFF];
    }
    for (const LoneLetter& l : LONE_LETTERS) {
        const Glyph* g = font.find(l.letter);
        // The target is the letter as cut out of syllables, since that is where its component
        // glyph will draw it. The font's own glyph for the letter is kept beside it in
        // lone_glyphs, blank if the font has none.
        t.lone.push_back({l.code, lone_reference(l, by_code), true, 1});
        t.lone_glyphs.push_back(g ? full_width_cell(*g) : Cell16{});
    }
    return t;
}

// Finds all pairs of targets whose blurred cells are at most radius apart and stores them as one
// flat list, nearest first for each target.
ConfusionIndex::ConfusionIndex(const std::vector<SyllableTarget>& targets, int radius)
    : radius_(radius) {
    const std::size_t n = targets.size();
    blurred_.reserve(n);
    for (const SyllableTarget& t : targets) blurred_.push_back(blur_cell(t.cell));
    // The difference of two cells' blur totals, and of their row totals, is
    // at most their distance: cheap tests that rule out most pairs.
    std::vector<int> total(n);
    std::vector<std::array<int, 16>> rows(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t r = 0; r < 16; ++r) {
            int s = 0;
            for (std::size_t c = 0; c < 16; ++c) s += blurred_[k][r * 16 + c];
            rows[k][r] = s;
            total[k] += s;
        }
    }
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return total[a] < total[b]; });
    std::vector<std::vector<Neighbour>> near(n);
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t a = order[x];
        for (std::size_t y = x + 1; y < n; ++y) {
            const std::uint32_t b = order[y];
            // order is sorted by total, so each later target is at least as far away and the
            // search for this one can end.
            if (total[b] - total[a] > radius_) break;
            int bound = 0;
            for (std::size_t r = 0; r < 16; ++r) bound += std::abs(rows[a][r] - rows[b][r]);
            if (bound > radius_) continue;
            const int d = blur_distance(blurred_[a], blurred_[b]);
            if (d > radius_) continue;
            // Each pair is met once, as y starts after x, and has to be entered on both sides.
            near[a].push_back({b, d});
            near[b].push_back({a, d});
        }
    }
    // Target k's neighbours occupy list_ from start_[k] up to, but not including, start_[k + 1].
    // Lists of 2, 0 and 3 entries give 0, 2, 2, 5.
    start_.assign(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        // confusable stops at the first neighbour too far off, so the order by distance is
        // required; the index makes the order of equal distances definite.
        std::sort(near[k].begin(), near[k].end(), [](const Neighbour& x, const Neighbour& y) {
            return x.distance != y.distance ? x.distance < y.distance : x.index < y.index;
        });
        start_[k + 1] = start_[k] + static_cast<std::uint32_t>(near[k].size());
    }
    list_.reserve(start_[n]);
    for (const std::vector<Neighbour>& v : near) list_.insert(list_.end(), v.begin(), v.end());
}

// Tells whether some other target is as near to the recomposed cell as its own target k, or
// nearer; a tie counts. Even an exact recomposition is confusable when another target has the same
// blurred cell. k must be the target's position in the list the index was built from.
bool ConfusionIndex::confusable(std::size_t k, const BlurCell& recomposed) const {
    const int own = blur_distance(recomposed, blurred_[k]);
    // A target further than 2 * own from target k is further than own from
    // the recomposition; beyond the lists' radius every target is looked at.
    if (2 * own <= radius_) {
        for (const Neighbour& nb : neighbours(k)) {
            if (nb.distance > 2 * own) break;
            if (blur_distance(recomposed, blurred_[nb.index]) <= own) return true;
        }
        return false;
    }
    for (std::size_t t = 0; t < blurred_.size(); ++t)
        if (t != k && blur_distance(recomposed, blurred_[t]) <= own) return true;
    return false;
}

// syllables must have been built from targets.syllables and lone from targets.lone, because judge
// passes the position in the list on as the index's k.
Legibility measure_legibility(const HanFont& font, const HanTargets& targets,
                              const ConfusionIndex& syllables, const ConfusionIndex& lone) {
    Legibility l;
    auto judge = [&](const SyllableTarget& t, const ConfusionIndex& index, std::size_t k) {
        const Cell16 cell = compose_syllable(font, t.code);
        Verdict v;
        v.wrong = pixel_distance(cell, t.cell);
        v.stray = stray_dots(cell, t.cell);
        v.blank = cell == Cell16{} && t.cell != Cell16{};
        for (std::size_t r = 0; r < 16; ++r) {
            // Counts only target ink that was not drawn, whereas wrong also counts ink drawn in
            // excess.
            v.missing += std::popcount(static_cast<std::uint16_t>(t.cell[r] & ~cell[r]));
            v.ink += std::popcount(t.cell[r]);
        }
        v.confusable = index.confusable(k, blur_cell(cell));
        v.broken = broken_strokes(cell, stroke_mask(t.cell));
        // Negative when letters have run together, positive when one has come apart. The totals
        // named joined count both.
        v.pieces = ink_pieces(cell) - ink_pieces(t.cell);
        v.doubled_bar = doubled_bar(font, t.code, t.cell);
        return v;
    };
    for (std::size_t k = 0; k < targets.syllables.size(); ++k) {
        const SyllableTarget& t = targets.syllables[k];
        const Verdict v = judge(t, syllables, k);
        l.syllable_verdicts.push_back(v);
        ++l.syllables;
        l.exact += v.wrong == 0;
        l.wrong += v.wrong;
        l.confusable += v.confusable;
        l.far_off += v.far_off();
        l.stray += v.stray != 0;
        l.broken += v.broken != 0;
        l.joined += v.pieces != 0;
        l.doubled += v.doubled();
        l.doubled_bars += v.doubled_bar;
        // The totals above cover all syllables, common ones included; those below repeat them for
        // the common ones alone.
        if (!t.common) continue;
        ++l.common;
        l.exact_common += v.wrong == 0;
        l.wrong_common += v.wrong;
        l.confusable_common += v.confusable;
        l.far_off_common += v.far_off();
        l.stray_common += v.stray != 0;
        l.broken_common += v.broken != 0;
        l.joined_common += v.pieces != 0;
        l.doubled_common += v.doubled();
        l.doubled_bars_common += v.doubled_bar;
    }
    for (std::size_t k = 0; k < targets.lone.size(); ++k) {
        const Verdict v = judge(targets.lone[k], lone, k);
        l.lone_verdicts.push_back(v);
        // The lone targets were made in the order of LONE_LETTERS, so k names the letter.
        if (v.lone_fails()) l.failing_lone.push_back(LONE_LETTERS[k].letter);
    }
    return l;
}

// Gives six lines in a fixed order, the last one listing the lone letters that failed.
std::vector<std::string> legibility_lines(const Legibility& l) {
    std::vector<std::string> lines;
    char buf[200];
    // An empty set gives 0 here and in mean instead of a division by zero.
    auto share = [](int part, int whole) { return whole != 0 ? 100.0 * part / whole : 0.0; };
    auto mean = [](std::int64_t sum, int whole) {
        return whole != 0 ? static_cast<double>(sum) / whole : 0.0;
    };
    std::snprintf(buf, sizeof buf,
                  "exact %.2f%% of %d syllables, %.3f wrong pixels each; common %.2f%% of %d, %.3f",
                  share(l.exact, l.syllables), l.syllables, mean(l.wrong, l.syllables),
                  share(l.exact_common, l.common), l.common, mean(l.wrong_common, l.common));
    lines.emplace_back(buf);
    std::snprintf(buf, sizeof buf,
                  "blurred-confusable %d of all, %d common; far off (>%d px) %d common, %d of all",
                  l.confusable, l.confusable_common, FAR_OFF_PIXELS, l.far_off_common, l.far_off);
    lines.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "stray dots in %d common syllables, %d of all", l.stray_common,
                  l.stray);
    lines.emplace_back(buf);
    std::snprintf(buf, sizeof buf,
                  "strokes broken in %d common, %d of all; letters run together or apart in %d "
                  "common, %d of all",
                  l.broken_common, l.broken, l.joined_common, l.joined);
    lines.emplace_back(buf);
    std::snprintf(buf, sizeof buf,
                  "strokes doubled or run together in %d common, %d of all (bars doubled a row "
                  "apart in %d common, %d of all)",
                  l.doubled_common, l.doubled, l.doubled_bars_common, l.doubled_bars);
    lines.emplace_back(buf);
    std::string lone = "lone letters failing: " + std::to_string(l.failing_lone.size()) + " of " +
                       std::to_string(l.lone_verdicts.size());
    for (char32_t c : l.failing_lone) {
        // UTF-8 of a letter of U+3131-U+3163.
        lone += ' ';
        // The three-byte form, for U+0800 to U+FFFF. ㄱ, U+3131, comes out as E3 84 B1.
        lone += static_cast<char>(0xE0 | c >> 12);
        lone += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        lone += static_cast<char>(0x80 | (c & 0x3F));
    }
    lines.push_back(lone);
    return lines;
}

} // namespace fontbuild
