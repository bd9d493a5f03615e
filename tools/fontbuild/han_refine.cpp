#include "tools/fontbuild/han_refine.h"

#include "tools/fontbuild/syllable_frequency.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdio>

#include "host/common/johab_code.h"

namespace fontbuild {

namespace {

namespace johab = host::johab;

// Neighbours nearer than this are followed pixel by pixel during the
// search; a recomposition further than half of it from its own glyph counts
// as confusable until it comes nearer (the measure afterwards is exact).
constexpr int TRACKED_RADIUS = 96;
// Changes with every change to the fit that changes its result, so that a
// cached result of an older fit is not taken for this one's.
constexpr std::uint32_t FIT_VERSION = 6;
// Recompositions nearer than this to another syllable's glyph than to their
// own are pushed away from it, so that the search sees progress before the
// syllable stops being confusable.
constexpr int SAFE_MARGIN = 4;
constexpr int MARGIN_FLOOR = 4;

bool bit(const Cell16& cell, int p) {
    return (cell[static_cast<std::size_t>(p / 16)] >> (15 - p % 16) & 1) != 0;
}
void flip(Cell16& cell, int p) {
    cell[static_cast<std::size_t>(p / 16)] ^= static_cast<std::uint16_t>(0x8000 >> (p % 16));
}

// Glyph numbers of ㅘ ㅙ ㅚ ㅢ, which share initial set 7 with ㅝ ㅞ ㅟ before a final.
constexpr std::array<int, 4> O_VOWELS{10, 11, 12, 20};
// Glyph numbers of the finals ㄴ ㄵ ㄶ.
constexpr std::array<int, 3> N_FINALS{4, 5, 6};
// The vowels of final set 3 end above this row; the final's own strokes lie below.
constexpr int SET3_FINAL_TOP = 10;
// The letters of initial set 7 end on this row or above it; the ㅜ bar lies lower.
constexpr int SET7_LETTER_BOTTOM = 5;

// The pieces of ink (8-connected) of cell that lie wholly on rows top to bottom.
Cell16 pieces_within(const Cell16& cell, int top, int bottom) {
    Cell16 out{}, seen{};
    for (int p = 0; p < 256; ++p) {
        if (!bit(cell, p) || bit(seen, p)) continue;
        std::vector<int> piece{p};
        flip(seen, p);
        bool low = true;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            low = low && piece[i] / 16 >= top && piece[i] / 16 <= bottom;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int r = piece[i] / 16 + dr, c = piece[i] % 16 + dc;
                    if (r < 0 || r > 15 || c < 0 || c > 15) continue;
                    if (!bit(cell, r * 16 + c) || bit(seen, r * 16 + c)) continue;
                    flip(seen, r * 16 + c);
                    piece.push_back(r * 16 + c);
                }
        }
        if (low)
            for (int q : piece) flip(out, q);
    }
    return out;
}

// The pixels whose 3x3 box sum a pixel is part of.
struct Box {
    std::array<std::uint8_t, 9> at{};
    int count = 0;
};
std::array<Box, 256> make_boxes() {
    std::array<Box, 256> boxes{};
    for (int p = 0; p < 256; ++p) {
        Box& b = boxes[static_cast<std::size_t>(p)];
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int r = p / 16 + dr, c = p % 16 + dc;
                if (r >= 0 && r < 16 && c >= 0 && c < 16)
                    b.at[static_cast<std::size_t>(b.count++)] = static_cast<std::uint8_t>(r * 16 + c);
            }
    }
    return boxes;
}
const std::array<Box, 256> BOXES = make_boxes();

// How the distance from blur to other changes when one pixel gains (+1) or
// loses (-1) ink.
int distance_change(const BlurCell& blur, const BlurCell& other, const Box& box, int sign) {
    int d = 0;
    for (int i = 0; i < box.count; ++i) {
        const int q = box.at[static_cast<std::size_t>(i)];
        const int now = blur[static_cast<std::size_t>(q)] - other[static_cast<std::size_t>(q)];
        d += std::abs(now + sign) - std::abs(now);
    }
    return d;
}

struct Tracked {
    const BlurCell* glyph;
    int apart; // from the target's own glyph
};

struct Item {
    SyllableSlots slots{};
    const SyllableTarget* target = nullptr;
    const BlurCell* own_glyph = nullptr;
    SmallPieces own_pieces;
    StrokeMask own_strokes;
    int own_ink_pieces = 0;
    std::int64_t weight = 1;
    // SAFE_MARGIN, or less when the font's own glyphs lie nearer together.
    int safe_margin = SAFE_MARGIN;
    std::uint32_t tracked_begin = 0, tracked_end = 0;
    // The state under the current font.
    Cell16 cell{};
    BlurCell blur{};
    int wrong = 0, own = 0, stray = 0;
    int broken = 0, pieces = 0;
    bool doubled = false;
    int margin = 0;
    std::int64_t cost = 0;
};

// What a target would become with one pixel flipped.
struct Outcome {
    int wrong, own, stray, margin;
    std::int64_t cost;
};

// What a reader sees of a cell besides its distances: stray dots, strokes
// broken, pieces of ink run together or split, a bar doubled.
struct Shape {
    int stray, broken, pieces;
    bool doubled;
};

class Search {
public:
    Search(HanFont& font, const std::vector<SyllableTarget>& syllables,
           const ConfusionIndex& syllable_index, const std::vector<SyllableTarget>& lone,
           const ConfusionIndex& lone_index, const SearchCosts& costs,
           const std::array<bool, HAN_SLOTS>& held)
        : font_(font), costs_(costs), held_(held) {
        add(syllables, syllable_index);
        add(lone, lone_index);
        users_.assign(HAN_SLOTS, {});
        for (std::size_t k = 0; k < items_.size(); ++k)
            for (int s : items_[k].slots)
                if (s >= 0) users_[static_cast<std::size_t>(s)].push_back(static_cast<std::uint32_t>(k));
        distance_.resize(tracked_.size());
        for (Item& it : items_) settle(it);
        stamp_.assign(items_.size(), 0);
    }

    std::size_t size() const { return items_.size(); }
    // From now on, changes are costed by costs.
    void recost(const SearchCosts& costs) {
        costs_ = costs;
        for (Item& it : items_) settle(it);
    }
    bool failing(std::size_t k) const {
        const Item& it = items_[k];
        return it.margin < it.safe_margin || it.stray != 0 || it.broken != 0 ||
               it.pieces != it.own_ink_pieces || it.doubled || it.wrong > FAR_OFF_PIXELS;
    }
    int wrong(std::size_t k) const { return items_[k].wrong; }

    // Tries the flips that would put right each wrong pixel of target k;
    // keeps those that lower the total cost. True when one was kept.
    bool improve(std::size_t k) {
        bool kept = false;
        for (int p = 0; p < 256; ++p) {
            const Item& it = items_[k];
            const bool want = bit(it.target->cell, p);
            if (bit(it.cell, p) == want) continue;
            if (want) {
                // Any one of its components may carry the ink.
                for (int s : it.slots) {
                    if (s < 0 || frozen(s)) continue;
                    const std::array<int, 3> move{s, -1, -1};
                    if (try_move(move, p)) {
                        kept = true;
                        break;
                    }
                }
            } else {
                // Every component that inks the pixel must let go of it.
                std::array<int, 3> move{-1, -1, -1};
                std::size_t n = 0;
                bool held = false;
                for (int s : it.slots)
                    if (s >= 0 && bit(font_.slots[static_cast<std::size_t>(s)], p)) {
                        move[n++] = s;
                        held = held || frozen(s);
                    }
                if (!held) kept = try_move(move, p) || kept;
            }
        }
        // A stroke drawn at a compromise place (two rows thick, say) only
        // moves when several of its pixels go at once: runs of wrong pixels
        // that one component alone could put right.
        for (int s : items_[k].slots) {
            if (s < 0 || frozen(s)) continue;
            for (const std::vector<int>& run : runs(k, s))
                if (run.size() > 1) kept = try_stroke(s, run) || kept;
        }
        return kept;
    }

    // Moves the whole glyph of each slot by one pixel up, down, left or
    // right where that lowers the cost: a glyph that serves two families of
    // syllables drawn at different heights finds the place that reads best
    // for both. True when one was kept.
    bool shift_glyphs() {
        bool kept = false;
        constexpr std::array<std::array<int, 2>, 4> STEPS{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
        for (int s = 0; s < HAN_SLOTS; ++s) {
            if (frozen(s)) continue;
            for (const auto& step : STEPS) {
                const Cell16& glyph = font_.slots[static_cast<std::size_t>(s)];
                if (glyph == Cell16{}) break;
                Cell16 moved{};
                for (int p = 0; p < 256; ++p) {
                    const int r = p / 16 - step[0], c = p % 16 - step[1];
                    if (r >= 0 && r < 16 && c >= 0 && c < 16 && bit(glyph, r * 16 + c)) flip(moved, p);
                }
                std::vector<int> pixels;
                for (int p = 0; p < 256; ++p)
                    if (bit(moved, p) != bit(glyph, p)) pixels.push_back(p);
                kept = try_stroke(s, pixels) || kept;
            }
        }
        return kept;
    }

private:
    bool frozen(int s) const { return held_[static_cast<std::size_t>(s)]; }

    void add(const std::vector<SyllableTarget>& targets, const ConfusionIndex& index) {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            Item it;
            it.target = &targets[k];
            it.slots = syllable_slots(targets[k].code);
            it.own_glyph = &index.blurred(k);
            it.own_pieces = small_pieces(targets[k].cell);
            it.own_strokes = stroke_mask(targets[k].cell);
            it.own_ink_pieces = ink_pieces(targets[k].cell);
            it.weight = targets[k].weight;
            it.tracked_begin = static_cast<std::uint32_t>(tracked_.size());
            for (const ConfusionIndex::Neighbour& nb : index.neighbours(k)) {
                if (nb.distance > TRACKED_RADIUS) break;
                tracked_.push_back({&index.blurred(nb.index), nb.distance});
            }
            it.tracked_end = static_cast<std::uint32_t>(tracked_.size());
            if (it.tracked_end != it.tracked_begin)
                it.safe_margin = std::min(SAFE_MARGIN, tracked_[it.tracked_begin].apart);
            items_.push_back(it);
        }
    }

    Shape shape(const Item& it, const Cell16& cell) const {
        // The font holds the change being costed (see try_move, try_stroke).
        return {stray_dots(cell, it.own_pieces), broken_strokes(cell, it.own_strokes),
                ink_pieces(cell), doubled_bar(font_, it.target->code, it.target->cell)};
    }

    std::int64_t cost_of(const Item& it, int wrong, const Shape& sh, int margin) const {
        const SearchCosts& c = costs_;
        return it.weight * ((margin <= 0 ? c.confusable : 0) + (it.safe_margin - margin) * c.margin +
                            sh.stray * c.stray_dot + sh.broken * c.broken_stroke +
                            std::abs(sh.pieces - it.own_ink_pieces) * c.pieces +
                            (sh.doubled ? c.doubled_bar : 0) +
                            (wrong > FAR_OFF_PIXELS ? c.far_off : 0) + (wrong != 0 ? c.inexact : 0) +
                            wrong * c.wrong_pixel);
    }
    void keep_shape(Item& it, const Shape& sh) {
        it.stray = sh.stray;
        it.broken = sh.broken;
        it.pieces = sh.pieces;
        it.doubled = sh.doubled;
    }

    // The state of a target from scratch.
    void settle(Item& it) {
        it.cell = compose_syllable(font_, it.target->code);
        it.blur = blur_cell(it.cell);
        it.wrong = pixel_distance(it.cell, it.target->cell);
        it.own = blur_distance(it.blur, *it.own_glyph);
        const Shape sh = shape(it, it.cell);
        keep_shape(it, sh);
        for (std::uint32_t j = it.tracked_begin; j < it.tracked_end; ++j)
            distance_[j] = blur_distance(it.blur, *tracked_[j].glyph);
        it.margin = margin(it, it.own, [&](std::uint32_t j) { return distance_[j]; });
        it.cost = cost_of(it, it.wrong, sh, it.margin);
    }

    // How much nearer to its own glyph than to any other the recomposition
    // is, at most SAFE_MARGIN; a neighbour not tracked is at least
    // TRACKED_RADIUS - own from it.
    template <class Distance>
    int margin(const Item& it, int own, Distance distance) const {
        int m = std::min(it.safe_margin, TRACKED_RADIUS - 2 * own);
        for (std::uint32_t j = it.tracked_begin; j < it.tracked_end; ++j) {
            if (tracked_[j].apart > 2 * own + m) break;
            m = std::min(m, distance(j) - own);
        }
        // Far off, a recomposition is judged as confusable, no more.
        return std::max(m, -MARGIN_FLOOR);
    }

    Outcome outcome(const Item& it, int p) const {
        const int sign = bit(it.cell, p) ? -1 : 1;
        const Box& box = BOXES[static_cast<std::size_t>(p)];
        Outcome o;
        o.wrong = it.wrong + (bit(it.cell, p) != bit(it.target->cell, p) ? -1 : 1);
        o.own = it.own + distance_change(it.blur, *it.own_glyph, box, sign);
        Cell16 cell = it.cell;
        flip(cell, p);
        const Shape sh = shape(it, cell);
        o.stray = sh.stray;
        o.margin = margin(it, o.own, [&](std::uint32_t j) {
            return distance_[j] + distance_change(it.blur, *tracked_[j].glyph, box, sign);
        });
        o.cost = cost_of(it, o.wrong, sh, o.margin);
        return o;
    }

    // The wrong pixels of target k that slot s alone would put right by
    // flipping them, in 8-connected runs.
    std::vector<std::vector<int>> runs(std::size_t k, int s) const {
        const Item& it = items_[k];
        const Cell16& glyph = font_.slots[static_cast<std::size_t>(s)];
        Cell16 fixable{};
        for (int p = 0; p < 256; ++p) {
            const bool want = bit(it.target->cell, p);
            if (bit(it.cell, p) == want) continue;
            bool others = false;
            for (int o : it.slots)
                others = others || (o >= 0 && o != s && bit(font_.slots[static_cast<std::size_t>(o)], p));
            if (want ? !bit(glyph, p) : !others) flip(fixable, p);
        }
        std::vector<std::vector<int>> out;
        for (int p = 0; p < 256; ++p) {
            if (!bit(fixable, p)) continue;
            std::vector<int> run{p};
            flip(fixable, p);
            for (std::size_t i = 0; i < run.size(); ++i)
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int r = run[i] / 16 + dr, c = run[i] % 16 + dc;
                        if (r < 0 || r > 15 || c < 0 || c > 15 || !bit(fixable, r * 16 + c)) continue;
                        flip(fixable, r * 16 + c);
                        run.push_back(r * 16 + c);
                    }
            out.push_back(std::move(run));
        }
        return out;
    }

    // Flips the pixels of one slot if that lowers the total cost.
    bool try_stroke(int s, const std::vector<int>& pixels) {
        Cell16& glyph = font_.slots[static_cast<std::size_t>(s)];
        for (int p : pixels) flip(glyph, p);
        std::int64_t change = 0;
        changed_.clear();
        for (std::uint32_t k : users_[static_cast<std::size_t>(s)]) {
            Item& it = items_[k];
            const Cell16 cell = compose_syllable(font_, it.target->code);
            if (cell == it.cell) continue;
            changed_.push_back(k);
            const BlurCell blur = blur_cell(cell);
            const int wrong = pixel_distance(cell, it.target->cell);
            const int own = blur_distance(blur, *it.own_glyph);
            const int m = margin(it, own, [&](std::uint32_t j) {
                return blur_distance(blur, *tracked_[j].glyph);
            });
            change += cost_of(it, wrong, shape(it, cell), m) - it.cost;
        }
        if (change >= 0) {
            for (int p : pixels) flip(glyph, p);
            return false;
        }
        for (std::uint32_t k : changed_) settle(items_[k]);
        return true;
    }

    // Flips pixel p of the given slots (-1: none) if that lowers the total cost.
    bool try_move(const std::array<int, 3>& slots, int p) {
        ++round_;
        affected_.clear();
        for (int s : slots) {
            if (s < 0) continue;
            flip(font_.slots[static_cast<std::size_t>(s)], p);
            for (std::uint32_t k : users_[static_cast<std::size_t>(s)]) {
                if (stamp_[k] == round_) continue;
                stamp_[k] = round_;
                affected_.push_back(k);
            }
        }
        std::int64_t change = 0;
        changed_.clear();
        for (std::uint32_t k : affected_) {
            const Item& it = items_[k];
            bool now = false;
            for (int s : it.slots) now = now || (s >= 0 && bit(font_.slots[static_cast<std::size_t>(s)], p));
            if (now == bit(it.cell, p)) continue;
            changed_.push_back(k);
            change += outcome(it, p).cost - it.cost;
        }
        if (change >= 0) {
            for (int s : slots)
                if (s >= 0) flip(font_.slots[static_cast<std::size_t>(s)], p);
            return false;
        }
        for (std::uint32_t k : changed_) apply(items_[k], p);
        return true;
    }

    void apply(Item& it, int p) {
        const int sign = bit(it.cell, p) ? -1 : 1;
        const Box& box = BOXES[static_cast<std::size_t>(p)];
        for (std::uint32_t j = it.tracked_begin; j < it.tracked_end; ++j)
            distance_[j] += distance_change(it.blur, *tracked_[j].glyph, box, sign);
        Cell16 cell = it.cell;
        flip(cell, p);
        const int wrong = it.wrong + (bit(it.cell, p) != bit(it.target->cell, p) ? -1 : 1);
        const int own = it.own + distance_change(it.blur, *it.own_glyph, box, sign);
        it.cell = cell;
        for (int i = 0; i < box.count; ++i)
            it.blur[box.at[static_cast<std::size_t>(i)]] =
                static_cast<std::uint8_t>(it.blur[box.at[static_cast<std::size_t>(i)]] + sign);
        it.wrong = wrong;
        it.own = own;
        const Shape sh = shape(it, it.cell);
        keep_shape(it, sh);
        it.margin = margin(it, it.own, [&](std::uint32_t j) { return distance_[j]; });
        it.cost = cost_of(it, it.wrong, sh, it.margin);
    }

    HanFont& font_;
    SearchCosts costs_;
    const std::array<bool, HAN_SLOTS>& held_;
    std::vector<Item> items_;
    std::vector<Tracked> tracked_;
    std::vector<int> distance_; // from each target's recomposition to its tracked neighbours
    std::vector<std::vector<std::uint32_t>> users_;
    std::vector<std::uint32_t> stamp_, affected_, changed_;
    std::uint32_t round_ = 0;
};

} // namespace

std::vector<SyllableTarget> weighted_syllables(const std::vector<SyllableTarget>& syllables,
                                               bool by_frequency) {
    std::vector<std::uint32_t> count(0x8000, 0);
    for (const SyllableCount& c : syllable_frequency())
        count[johab_of_syllable(c.syllable) & 0x7FFF] = c.count;
    std::vector<SyllableTarget> out = syllables;
    for (SyllableTarget& t : out)
        t.weight = (t.common ? COMMON_WEIGHT : 1) +
                   (by_frequency ? FREQUENCY_WEIGHT * static_cast<std::uint32_t>(
                                                          std::bit_width(count[t.code & 0x7FFF]))
                                 : 0);
    return out;
}

HanFont fit_legible_han_font(const HanTargets& targets, const ConfusionIndex& syllable_index,
                             const ConfusionIndex& lone_index, bool refine,
                             const RefineOptions& options) {
    std::vector<SyllableTarget> syllables =
        weighted_syllables(targets.syllables, options.frequency_weights);
    std::vector<SyllableTarget> lone = targets.lone;
    for (SyllableTarget& t : lone) t.weight = LONE_WEIGHT;

    // Initial set 7 serves the vowels built on ㅗ and on ㅜ before a final,
    // which the font draws two rows apart. Drawn for ㅗ, the initial runs
    // into the bar of ㅜ (원 reads 뭔); drawn for ㅜ, it only stands a row or
    // two high over ㅗ (왕 still reads 왕). So each initial of set 7 is the
    // letter as all its syllables with ㅝ ㅞ ㅟ draw it: what they all have
    // that not all syllables of those vowels have. For reading, those
    // syllables are first redrawn with the letter a row lower (below).
    FitOptions fit;
    auto u_family = [](const SyllableTarget& t) {
        const unsigned medial = johab::medial_field(t.code); // ㅝ ㅞ ㅟ
        return medial >= 21 && medial <= 23 && johab::final_field(t.code) != johab::FINAL_FILL;
    };
    auto in_set7 = [](const SyllableTarget& t) {
        const int s = syllable_slots(t.code)[0];
        return s >= initial_slot(7, 1) && s < initial_slot(8, 0);
    };
    auto o_family = [&](const SyllableTarget& t) { return in_set7(t) && !u_family(t); };
    auto shared_by = [&](auto family, int slot) {
        Cell16 ink;
        ink.fill(0xFFFF);
        bool any = false;
        for (const SyllableTarget& t : syllables)
            if (family(t) && (slot < 0 || syllable_slots(t.code)[0] == slot)) {
                any = true;
                for (std::size_t r = 0; r < 16; ++r) ink[r] &= t.cell[r];
            }
        return any ? ink : Cell16{};
    };
    auto bottom_row = [](const Cell16& cell) {
        int bottom = -1;
        for (int r = 0; r < 16; ++r)
            if (cell[static_cast<std::size_t>(r)] != 0) bottom = r;
        return bottom;
    };
    if (options.set7 == Set7Height::reading) {
        // The ㅝ ㅞ ㅟ syllables as the fit is to draw them: a blank row
        // between the letter and the ㅜ bar, never two, so that one letter
        // serves every final and stands a row higher over ㅗ at most. Where
        // the font leaves two, the letter comes a row down; where one, the
        // letter and the vowel come down together into the first blank row
        // under the vowel.
        const Cell16 shared = shared_by(u_family, -1);
        std::vector<Cell16> letters(20);
        for (int g = 1; g < 20; ++g) {
            letters[static_cast<std::size_t>(g)] = shared_by(u_family, initial_slot(7, g));
            for (std::size_t r = 0; r < 16; ++r)
                letters[static_cast<std::size_t>(g)][r] &= static_cast<std::uint16_t>(~shared[r]);
        }
        // Rows are blank for this where the letter's side (columns 0-8) is.
        auto blank = [](const Cell16& cell, int r) {
            return (cell[static_cast<std::size_t>(r)] & 0xFF80) == 0;
        };
        for (SyllableTarget& t : syllables) {
            if (!u_family(t)) continue;
            const int g = syllable_slots(t.code)[0] - initial_slot(7, 0);
            const int bottom = bottom_row(letters[static_cast<std::size_t>(g)]);
            if (bottom < 0 || bottom + 2 > 15) continue;
            int drop = -1;
            if (blank(t.cell, bottom + 1) && blank(t.cell, bottom + 2)) {
                drop = bottom + 1;
            } else if (blank(t.cell, bottom + 1)) {
                for (int r = bottom + 3; r <= SET3_FINAL_TOP && drop < 0; ++r)
                    if (blank(t.cell, r)) drop = r;
                // A final right under that row: the stem of ㅜ gives up a row instead.
                if (drop > 0 && !blank(t.cell, drop + 1)) --drop;
            }
            if (drop < 0) continue;
            // The top row keeps only the vowel's stems on the right that run on down.
            const auto top = static_cast<std::uint16_t>(t.cell[0] & t.cell[1] & 0x007F);
            for (std::size_t r = static_cast<std::size_t>(drop); r > 0; --r) t.cell[r] = t.cell[r - 1];
            t.cell[0] = top;
        }
    }
    const Cell16 shared_u = shared_by(u_family, -1), shared_o = shared_by(o_family, -1);
    // How far the ㅗ-family stems under the letters reach up to meet them.
    int stem_reach = 16;
    std::uint16_t letter_columns = 0;
    for (int g = 1; g < 20 && options.set7 != Set7Height::fitted; ++g) {
        const int slot = initial_slot(7, g);
        Cell16 letter = shared_by(u_family, slot);
        if (letter == Cell16{}) continue;
        for (std::size_t r = 0; r < 16; ++r)
            letter[r] = static_cast<std::uint16_t>(letter[r] & ~shared_u[r]);
        // Above the ㅜ bar, which lies lower in some syllables than in others.
        letter = pieces_within(letter, 0, SET7_LETTER_BOTTOM);
        std::uint16_t columns = 0;
        for (std::uint16_t row : letter) columns = static_cast<std::uint16_t>(columns | row);
        letter_columns = static_cast<std::uint16_t>(letter_columns | columns);
        if (options.set7 == Set7Height::reading) {
            Cell16 o_letter = shared_by(o_family, slot);
            for (std::size_t r = 0; r < 16; ++r)
                o_letter[r] = static_cast<std::uint16_t>(o_letter[r] & ~shared_o[r]);
            if (o_letter != Cell16{})
                stem_reach = std::min(stem_reach, bottom_row(o_letter) - bottom_row(letter));
        }
        fit.held[static_cast<std::size_t>(slot)] = true;
        fit.held_glyphs.slots[static_cast<std::size_t>(slot)] = letter;
    }
    if (stem_reach == 16) stem_reach = 0;
    // The vowels on ㅗ that share those initials (medial set 2 with ㄱ and ㅋ,
    // set 3 with the others) draw their own strokes only: what all their
    // syllables have, but for the letters' place above the vowel (ㄱ and ㅋ
    // share strokes of their own), and no share of an initial at the other
    // height. Their stems under the letters reach up to meet the letters
    // moved down.
    Cell16 letters_place{};
    for (int r = 0; r <= SET7_LETTER_BOTTOM; ++r)
        letters_place[static_cast<std::size_t>(r)] = letter_columns;
    for (int slot = 0; slot < HAN_SLOTS && options.set7 != Set7Height::fitted; ++slot) {
        const bool o_medial = std::any_of(O_VOWELS.begin(), O_VOWELS.end(), [&](int g) {
            return slot == medial_slot(2, g) || slot == medial_slot(3, g);
        });
        if (!o_medial) continue;
        std::array<int, 256> ink{};
        int users = 0;
        for (const SyllableTarget& t : syllables) {
            if (syllable_slots(t.code)[1] != slot) continue;
            ++users;
            for (int p = 0; p < 256; ++p) ink[static_cast<std::size_t>(p)] += bit(t.cell, p);
        }
        Cell16 core{};
        for (int p = 0; p < 256; ++p)
            if (users != 0 && ink[static_cast<std::size_t>(p)] == users && !bit(letters_place, p))
                flip(core, p);
        const Cell16 drawn = core;
        for (int p = 16; p < 240; ++p) {
            const int c = p % 16;
            const bool stem_top = bit(drawn, p) && !bit(drawn, p - 16) && bit(drawn, p + 16) &&
                                  (c == 0 || !bit(drawn, p - 1)) && (c == 15 || !bit(drawn, p + 1));
            if (!stem_top || (letter_columns >> (15 - c) & 1) == 0) continue;
            for (int up = 1; up <= stem_reach && p - 16 * up >= 0; ++up)
                if (!bit(core, p - 16 * up)) flip(core, p - 16 * up);
        }
        fit.held[static_cast<std::size_t>(slot)] = true;
        fit.held_glyphs.slots[static_cast<std::size_t>(slot)] = core;
    }
    // The ㄴ finals of set 3: what all their syllables share below the vowels.
    if (options.set3_n_finals_alone)
        for (int g : N_FINALS) {
            const int slot = final_slot(3, g);
            Cell16 letter;
            letter.fill(0xFFFF);
            bool any = false;
            for (const SyllableTarget& t : syllables)
                if (syllable_slots(t.code)[2] == slot) {
                    any = true;
                    for (std::size_t r = 0; r < 16; ++r) letter[r] &= t.cell[r];
                }
            if (!any) continue;
            fit.held[static_cast<std::size_t>(slot)] = true;
            fit.held_glyphs.slots[static_cast<std::size_t>(slot)] =
                pieces_within(letter, SET3_FINAL_TOP, 15);
        }
    // The other glyphs are fitted around those.
    std::vector<SyllableTarget> all = syllables;
    all.insert(all.end(), lone.begin(), lone.end());
    HanFont font = fit_han_font(all, fit);
    // The search leaves the held glyphs alone too: pixel by pixel it would
    // blend the two heights set 7 serves into a letter of neither (an ㅇ
    // with a bar inside), moved whole, ㅇ sinks back into the bar of ㅜ, and
    // the ㄴ finals would take back the bar that the font draws a row under
    // the ㅜ of other finals.
    if (refine)
        refine_for_legibility(font, syllables, syllable_index, lone, lone_index, options, fit.held);
    return font;
}

std::string fit_key(const HanTargets& targets, const RefineOptions& options) {
    // FNV-1a over the version and the search's costs and options, then every
    // target's code, weight and rows.
    std::uint64_t h = 0xCBF29CE484222325u;
    auto add = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= v >> (8 * i) & 0xFF;
            h *= 0x100000001B3u;
        }
    };
    add(FIT_VERSION);
    const SearchCosts& c = options.costs;
    add(static_cast<std::uint32_t>(options.set7));
    add(options.set3_n_finals_alone);
    for (std::int64_t cost : {c.confusable, c.margin, c.stray_dot, c.broken_stroke, c.pieces,
                              c.doubled_bar, c.far_off, c.inexact, c.wrong_pixel})
        add(static_cast<std::uint32_t>(cost));
    add(static_cast<std::uint32_t>(options.sweeps));
    add(static_cast<std::uint32_t>(options.polish_sweeps));
    add(static_cast<std::uint32_t>(options.final_sweeps));
    const SearchCosts& e = options.final_costs;
    for (std::int64_t cost : {e.confusable, e.margin, e.stray_dot, e.broken_stroke, e.pieces,
                              e.doubled_bar, e.far_off, e.inexact, e.wrong_pixel})
        add(static_cast<std::uint32_t>(cost));
    add(LONE_WEIGHT);
    const std::vector<SyllableTarget> syllables =
        weighted_syllables(targets.syllables, options.frequency_weights);
    for (const std::vector<SyllableTarget>* list : {&syllables, &targets.lone})
        for (const SyllableTarget& t : *list) {
            add(t.code | static_cast<std::uint32_t>(t.common) << 16);
            add(t.weight);
            for (std::uint16_t row : t.cell) add(row);
        }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

void refine_for_legibility(HanFont& font, const std::vector<SyllableTarget>& syllables,
                           const ConfusionIndex& syllable_index,
                           const std::vector<SyllableTarget>& lone, const ConfusionIndex& lone_index,
                           const RefineOptions& options, const std::array<bool, HAN_SLOTS>& held) {
    Search search(font, syllables, syllable_index, lone, lone_index, options.costs, held);
    for (int sweep = 0; sweep < options.sweeps; ++sweep) {
        bool kept = false;
        for (std::size_t k = 0; k < search.size(); ++k)
            if (search.failing(k)) kept = search.improve(k) || kept;
        if (!kept) break;
    }
    if (search.shift_glyphs()) {
        for (int sweep = 0; sweep < options.sweeps; ++sweep) {
            bool kept = false;
            for (std::size_t k = 0; k < search.size(); ++k)
                if (search.failing(k)) kept = search.improve(k) || kept;
            if (!kept) break;
        }
    }
    for (int sweep = 0; sweep < options.polish_sweeps; ++sweep) {
        bool kept = false;
        for (std::size_t k = 0; k < search.size(); ++k)
            if (search.wrong(k) != 0) kept = search.improve(k) || kept;
        if (!kept) break;
    }
    // Then what still reads wrong, at a lower price of exactness.
    search.recost(options.final_costs);
    for (int sweep = 0; sweep < options.final_sweeps; ++sweep) {
        bool kept = search.shift_glyphs();
        for (std::size_t k = 0; k < search.size(); ++k)
            if (search.failing(k)) kept = search.improve(k) || kept;
        if (!kept) break;
    }
}

} // namespace fontbuild
