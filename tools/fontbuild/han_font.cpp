#include "tools/fontbuild/han_font.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "host/common/johab_code.h"

namespace fontbuild {

namespace {

namespace johab = host::johab;

// A sound's glyph number in its group is its place among the field's valid
// values (Johab's order, which is Unicode's too), the fill first: glyph 0,
// the absent component. NO_GLYPH marks a value no Johab code uses.
constexpr std::uint8_t NO_GLYPH = 0xFF;

using FieldGlyphs = std::array<std::uint8_t, 32>;

constexpr FieldGlyphs field_glyphs(bool (*valid)(unsigned)) {
    FieldGlyphs t{};
    std::uint8_t next = 0;
    for (unsigned v = 0; v < t.size(); ++v) t[v] = valid(v) ? next++ : NO_GLYPH;
    return t;
}

constexpr FieldGlyphs INITIAL_GLYPHS = field_glyphs(johab::valid_initial);
constexpr FieldGlyphs MEDIAL_GLYPHS = field_glyphs(johab::valid_medial);
constexpr FieldGlyphs FINAL_GLYPHS = field_glyphs(johab::valid_final);
// The fills are glyph 0; 19 initials, 21 medials and 27 finals after them.
static_assert(INITIAL_GLYPHS[johab::INITIAL_FILL] == 0 && INITIAL_GLYPHS[20] == 19);
static_assert(MEDIAL_GLYPHS[johab::MEDIAL_FILL] == 0 && MEDIAL_GLYPHS[29] == 21);
static_assert(FINAL_GLYPHS[johab::FINAL_FILL] == 0 && FINAL_GLYPHS[29] == 27);

struct SetChoice {
    std::uint8_t initial_open;   // initial set without a final consonant
    std::uint8_t initial_closed; // initial set with a final consonant
    std::uint8_t final_set;
};

// Component sets chosen by the medial glyph number. This is how the viewer
// reads the file, not a choice of the fit's: the fit can only predict the
// screen if it draws each syllable from the slots the viewer takes (the
// viewer keeps its own table; a test holds every code's slots to it).
constexpr std::array<SetChoice, 22> SET_CHOICES{{
    // open closed final     medial
    {0, 5, 0}, //             0 fill
    {0, 5, 0}, //             1 ㅏ
    {0, 5, 2}, //             2 ㅐ
    {0, 5, 0}, //             3 ㅑ
    {0, 5, 2}, //             4 ㅒ
    {0, 5, 1}, //             5 ㅓ
    {0, 5, 2}, //             6 ㅔ
    {0, 5, 1}, //             7 ㅕ
    {0, 5, 2}, //             8 ㅖ
    {1, 6, 3}, //             9 ㅗ
    {3, 7, 0}, //            10 ㅘ
    {3, 7, 2}, //            11 ㅙ
    {3, 7, 1}, //            12 ㅚ
    {1, 6, 3}, //            13 ㅛ
    {2, 6, 3}, //            14 ㅜ
    {4, 7, 1}, //            15 ㅝ
    {4, 7, 2}, //            16 ㅞ
    {4, 7, 1}, //            17 ㅟ
    {2, 6, 3}, //            18 ㅠ
    {1, 6, 3}, //            19 ㅡ
    {3, 7, 1}, //            20 ㅢ
    {0, 5, 1}, //            21 ㅣ
}};
static_assert(SET_CHOICES.size() == 22);

// Glyph numbers of the three fields of a code; invalid values give 0.
struct Glyphs {
    int initial, medial, final_;
};

int glyph_or_absent(std::uint8_t g) { return g == NO_GLYPH ? 0 : g; }

Glyphs glyphs_of(std::uint16_t code) {
    return {glyph_or_absent(INITIAL_GLYPHS[johab::initial_field(code)]),
            glyph_or_absent(MEDIAL_GLYPHS[johab::medial_field(code)]),
            glyph_or_absent(FINAL_GLYPHS[johab::final_field(code)])};
}

// The field value whose glyph number is g.
constexpr std::uint16_t field_value(const FieldGlyphs& glyphs, int g) {
    for (std::size_t v = 0; v < glyphs.size(); ++v)
        if (glyphs[v] == g) return static_cast<std::uint16_t>(v);
    return 0;
}

bool ink_at(const Cell16& cell, int pixel) { return cell[pixel / 16] >> (15 - pixel % 16) & 1; }

} // namespace

SyllableSlots syllable_slots(std::uint16_t code) {
    const Glyphs g = glyphs_of(code);
    const SetChoice& sets = SET_CHOICES[static_cast<std::size_t>(g.medial)];
    const int initial_set = g.final_ != 0 ? sets.initial_closed : sets.initial_open;
    const int medial_set = (g.initial == 1 || g.initial == 16 ? 0 : 1) + (g.final_ != 0 ? 2 : 0);
    return {g.initial != 0 ? initial_slot(initial_set, g.initial) : -1,
            g.medial != 0 ? medial_slot(medial_set, g.medial) : -1,
            g.final_ != 0 ? final_slot(sets.final_set, g.final_) : -1};
}

bool is_hangul_code(std::uint16_t code) { return johab::is_hangul(code); }

std::uint16_t johab_of_syllable(char32_t syllable) {
    if (syllable < 0xAC00 || syllable > 0xD7A3) return 0;
    const int index = static_cast<int>(syllable - 0xAC00);
    const int initial = index / 588 + 1, medial = index / 28 % 21 + 1, final_ = index % 28;
    return static_cast<std::uint16_t>(0x8000 | field_value(INITIAL_GLYPHS, initial) << 10 |
                                      field_value(MEDIAL_GLYPHS, medial) << 5 |
                                      field_value(FINAL_GLYPHS, final_));
}

Cell16 compose_syllable(const HanFont& font, std::uint16_t code) {
    const SyllableSlots slots = syllable_slots(code);
    // The initial is copied (or the cell cleared), the others ORed on.
    Cell16 cell = slots[0] >= 0 ? font.slots[static_cast<std::size_t>(slots[0])] : Cell16{};
    for (std::size_t i = 1; i < 3; ++i) {
        if (slots[i] < 0) continue;
        const Cell16& part = font.slots[static_cast<std::size_t>(slots[i])];
        for (std::size_t r = 0; r < 16; ++r) cell[r] |= part[r];
    }
    return cell;
}

std::vector<SyllableTarget> syllable_targets(const HexFont& font) {
    std::vector<SyllableTarget> targets;
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c)
        if (const Glyph* g = font.find(c))
            targets.push_back({johab_of_syllable(c), full_width_cell(*g)});
    return targets;
}

Fidelity measure_fidelity(const HanFont& font, const std::vector<SyllableTarget>& targets) {
    Fidelity f;
    for (const SyllableTarget& t : targets) {
        const Cell16 cell = compose_syllable(font, t.code);
        int wrong = 0;
        for (std::size_t r = 0; r < 16; ++r)
            wrong += std::popcount(static_cast<std::uint16_t>(cell[r] ^ t.cell[r]));
        ++f.syllables;
        f.exact += wrong == 0;
        f.wrong_pixels += wrong;
    }
    return f;
}

// The fit.
//
// A recomposed pixel is the OR of the same pixel of the syllable's component
// glyphs, so each of the 256 pixels is a problem of its own: which slots get
// ink there. Within one pixel, coordinate descent sets each slot in turn to
// what the syllables that depend on it alone ask for (those whose other
// components are blank there), by weight, until nothing changes; it starts
// from several guesses (a slot inked where a given share of its syllables
// is) and keeps the best.
//
// Minimising wrong pixels alone spreads the errors thinly, leaving many
// syllables one or two pixels off. Later rounds therefore give the
// syllables that came within NEAR_EXACT_PIXELS of exact a heavier weight, so
// that the errors gather in syllables that cannot come out right anyway; the
// round with the most exact syllables (then the fewest wrong pixels) wins.
namespace {

constexpr int PIXELS = 256;
constexpr int NEAR_EXACT_PIXELS = 2;
constexpr std::uint32_t NEAR_EXACT_WEIGHT = 5; // against 1 for the others

// Starting guesses: a slot starts inked where at least num/den of the weight
// of its syllables is inked.
struct Share {
    int num, den;
};
constexpr std::array<Share, 7> START_SHARES{
    {{1, 2}, {3, 5}, {7, 10}, {4, 5}, {9, 10}, {19, 20}, {1, 1}}};

using SlotInk = std::array<std::uint8_t, HAN_SLOTS>;

struct Problem {
    std::size_t count = 0;
    std::vector<SyllableSlots> slots;
    // The syllables drawn with slot s: use_list[use_start[s]] up to use_list[use_start[s + 1]].
    std::vector<std::uint32_t> use_start;
    std::vector<std::uint32_t> use_list;
    std::vector<std::uint8_t> ink; // ink[p * count + k]: pixel p of target k
    std::array<bool, PIXELS> any_ink{};
};

Problem make_problem(const std::vector<SyllableTarget>& targets) {
    Problem pb;
    pb.count = targets.size();
    pb.slots.reserve(pb.count);
    std::vector<std::uint32_t> uses(HAN_SLOTS, 0);
    for (const SyllableTarget& t : targets) {
        pb.slots.push_back(syllable_slots(t.code));
        for (int s : pb.slots.back())
            if (s >= 0) ++uses[static_cast<std::size_t>(s)];
    }
    pb.use_start.assign(HAN_SLOTS + 1, 0);
    for (std::size_t s = 0; s < HAN_SLOTS; ++s) pb.use_start[s + 1] = pb.use_start[s] + uses[s];
    pb.use_list.resize(pb.use_start[HAN_SLOTS]);
    std::vector<std::uint32_t> fill(pb.use_start.begin(), pb.use_start.end() - 1);
    for (std::size_t k = 0; k < pb.count; ++k)
        for (int s : pb.slots[k])
            if (s >= 0)
                pb.use_list[fill[static_cast<std::size_t>(s)]++] = static_cast<std::uint32_t>(k);
    pb.ink.resize(PIXELS * pb.count);
    for (int p = 0; p < PIXELS; ++p) {
        for (std::size_t k = 0; k < pb.count; ++k) {
            const bool on = ink_at(targets[k].cell, p);
            pb.ink[static_cast<std::size_t>(p) * pb.count + k] = on;
            pb.any_ink[static_cast<std::size_t>(p)] = pb.any_ink[static_cast<std::size_t>(p)] || on;
        }
    }
    return pb;
}

// The search at one pixel: which slots are inked, and for each syllable how
// many of its components are.
class PixelSearch {
public:
    PixelSearch(const Problem& pb, const FitOptions& options)
        : pb_(pb), options_(options), lit_(pb.count, 0) {}

    void begin(int pixel, const std::vector<std::uint32_t>& weight) {
        ink_ = pb_.ink.data() + static_cast<std::size_t>(pixel) * pb_.count;
        weight_ = &weight;
        for (std::size_t s = 0; s < HAN_SLOTS; ++s)
            held_ink_[s] = ink_at(options_.held_glyphs.slots[s], pixel);
    }

    void assign(const SlotInk& on) {
        on_ = on;
        for (std::size_t s = 0; s < HAN_SLOTS; ++s)
            if (options_.held[s]) on_[s] = held_ink_[s];
        std::fill(lit_.begin(), lit_.end(), 0);
        for (std::size_t s = 0; s < HAN_SLOTS; ++s)
            if (on_[s])
                for (std::uint32_t k : uses(s)) ++lit_[k];
    }

    void start_from_share(Share share) {
        SlotInk on{};
        for (std::size_t s = 0; s < HAN_SLOTS; ++s) {
            std::uint64_t inked = 0, total = 0;
            for (std::uint32_t k : uses(s)) {
                total += (*weight_)[k];
                if (ink_[k]) inked += (*weight_)[k];
            }
            on[s] = total != 0 && inked * static_cast<std::uint64_t>(share.den) >=
                                      total * static_cast<std::uint64_t>(share.num);
        }
        assign(on);
    }

    // Every change lowers the cost or, at equal cost, takes ink away, so the
    // descent ends.
    void descend() {
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t s = 0; s < HAN_SLOTS; ++s) {
                if (pb_.use_start[s] == pb_.use_start[s + 1] || options_.held[s]) continue;
                std::uint64_t want_ink = 0, want_blank = 0;
                for (std::uint32_t k : uses(s)) {
                    if (lit_[k] - on_[s] != 0) continue; // another component inks it anyway
                    (ink_[k] ? want_ink : want_blank) += (*weight_)[k];
                }
                const std::uint8_t want = want_ink > want_blank;
                if (want == on_[s]) continue;
                on_[s] = want;
                for (std::uint32_t k : uses(s))
                    lit_[k] = static_cast<std::uint8_t>(want ? lit_[k] + 1 : lit_[k] - 1);
                changed = true;
            }
        }
    }

    std::uint64_t cost() const {
        std::uint64_t c = 0;
        for (std::size_t k = 0; k < pb_.count; ++k)
            if ((lit_[k] != 0) != (ink_[k] != 0)) c += (*weight_)[k];
        return c;
    }

    bool wrong(std::size_t k) const { return (lit_[k] != 0) != (ink_[k] != 0); }
    const SlotInk& on() const { return on_; }

private:
    struct Range {
        const std::uint32_t* b;
        const std::uint32_t* e;
        const std::uint32_t* begin() const { return b; }
        const std::uint32_t* end() const { return e; }
    };
    Range uses(std::size_t s) const {
        return {pb_.use_list.data() + pb_.use_start[s], pb_.use_list.data() + pb_.use_start[s + 1]};
    }

    const Problem& pb_;
    const FitOptions& options_;
    SlotInk held_ink_{};
    const std::uint8_t* ink_ = nullptr;
    const std::vector<std::uint32_t>* weight_ = nullptr;
    SlotInk on_{};
    std::vector<std::uint8_t> lit_;
};

HanFont font_from(const std::vector<SlotInk>& solution) {
    HanFont font;
    for (int p = 0; p < PIXELS; ++p)
        for (std::size_t s = 0; s < HAN_SLOTS; ++s)
            if (solution[static_cast<std::size_t>(p)][s])
                font.slots[s][static_cast<std::size_t>(p / 16)] |=
                    static_cast<std::uint16_t>(0x8000 >> (p % 16));
    return font;
}

} // namespace

HanFont fit_han_font(const std::vector<SyllableTarget>& targets, const FitOptions& options) {
    const Problem pb = make_problem(targets);
    PixelSearch search(pb, options);
    std::vector<SlotInk> solution(PIXELS, SlotInk{});
    std::vector<std::uint32_t> weight(pb.count);
    for (std::size_t k = 0; k < pb.count; ++k) weight[k] = targets[k].weight;
    std::vector<int> errors, previous_errors;
    HanFont best_font;
    int best_exact = -1;
    std::int64_t best_wrong = 0;

    for (int round = 0; round <= options.reweight_rounds; ++round) {
        errors.assign(pb.count, 0);
        for (int p = 0; p < PIXELS; ++p) {
            SlotInk& chosen = solution[static_cast<std::size_t>(p)];
            bool held_ink = false;
            for (std::size_t s = 0; s < HAN_SLOTS; ++s)
                held_ink = held_ink || (options.held[s] && ink_at(options.held_glyphs.slots[s], p));
            // Stays blank everywhere.
            if (!pb.any_ink[static_cast<std::size_t>(p)] && !held_ink) continue;
            search.begin(p, weight);
            std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
            auto consider = [&] {
                search.descend();
                if (const std::uint64_t c = search.cost(); c < best_cost) {
                    best_cost = c;
                    chosen = search.on();
                }
            };
            if (round > 0) {
                search.assign(chosen);
                consider();
            }
            for (Share share : START_SHARES) {
                search.start_from_share(share);
                consider();
            }
            search.assign(chosen);
            for (std::size_t k = 0; k < pb.count; ++k) errors[k] += search.wrong(k);
        }

        int exact = 0;
        std::int64_t wrong = 0;
        for (int e : errors) {
            exact += e == 0;
            wrong += e;
        }
        if (exact > best_exact || (exact == best_exact && wrong < best_wrong)) {
            best_exact = exact;
            best_wrong = wrong;
            best_font = font_from(solution);
        }
        if (errors == previous_errors) break; // the weights would not change again
        for (std::size_t k = 0; k < pb.count; ++k)
            weight[k] = targets[k].weight * (errors[k] <= NEAR_EXACT_PIXELS ? NEAR_EXACT_WEIGHT : 1);
        previous_errors = std::move(errors);
    }
    return best_font;
}

std::vector<std::uint8_t> han_font_bytes(const HanFont& font) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(HAN_FONT_BYTES);
    for (const Cell16& cell : font.slots) append_cell(bytes, cell); // slot n at offset 32 * n
    return bytes;
}

HanFont han_font_from_bytes(const std::vector<std::uint8_t>& bytes) {
    HanFont font;
    for (std::size_t i = 0; i + 1 < bytes.size() && i < HAN_FONT_BYTES; i += 2)
        font.slots[i / 32][i % 32 / 2] = static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
    return font;
}

} // namespace fontbuild
