#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/han_legibility.h"
#include "tools/fontbuild/han_refine.h"

namespace {

using fontbuild::Cell16;
using fontbuild::HanFont;
using fontbuild::HanTargets;
using fontbuild::SyllableTarget;

constexpr std::uint16_t GA = 0x8861, GYA = 0x88A1, GAE = 0x8881; // 가 갸 개
constexpr std::uint16_t LONE_K = 0x8841;                          // ㄱ alone

// Rows of a cell from pictures of 16 columns ('#' ink), the rest blank.
Cell16 picture(std::initializer_list<const char*> rows) {
    Cell16 cell{};
    std::size_t r = 0;
    for (const char* row : rows) {
        for (int c = 0; c < 16 && row[c] != '\0'; ++c)
            if (row[c] == '#') cell[r] |= static_cast<std::uint16_t>(0x8000 >> c);
        ++r;
    }
    return cell;
}

// ㄱ at the left, and a vowel stem with one bar (가) or two (갸).
const Cell16 K = picture({"", "", "..######", ".......#", ".......#", "......#", ".....#", "...##"});
const Cell16 A_STEM = picture({"", "............#", "............#", "............#", "............###",
                               "............#", "............#", "............#"});
const Cell16 YA_STEM = picture({"", "............#", "............#", "............###", "............#",
                                "............###", "............#", "............#"});

Cell16 overlay(const Cell16& a, const Cell16& b) {
    Cell16 c{};
    for (std::size_t r = 0; r < 16; ++r) c[r] = static_cast<std::uint16_t>(a[r] | b[r]);
    return c;
}

HanTargets fixture() {
    HanTargets t;
    t.syllables = {{GA, overlay(K, A_STEM), true}, {GYA, overlay(K, YA_STEM), true},
                   {GAE, overlay(K, picture({"", "..........#.#", "..........#.#", "..........###",
                                             "..........#.#", "..........#.#"})),
                    false}};
    t.lone = {{LONE_K, K, true}};
    t.lone_glyphs = {K};
    return t;
}

// A font that draws ㄱ in initial set 0 and the given vowels in medial set 0.
HanFont font_with(const Cell16& a, const Cell16& ya, const Cell16& ae) {
    HanFont font;
    font.slots[fontbuild::initial_slot(0, 1)] = K;
    font.slots[fontbuild::medial_slot(0, 1)] = a;
    font.slots[fontbuild::medial_slot(0, 3)] = ya;
    font.slots[fontbuild::medial_slot(0, 2)] = ae;
    return font;
}

fontbuild::Legibility measure(const HanFont& font, const HanTargets& t) {
    const fontbuild::ConfusionIndex syllables(t.syllables), lone(t.lone);
    return fontbuild::measure_legibility(font, t, syllables, lone);
}

TEST(HanLegibility, BlurSumsTheInkAroundEachPixel) {
    const Cell16 dot = picture({"", "#"}); // row 1, column 0
    const fontbuild::BlurCell b = fontbuild::blur_cell(dot);
    EXPECT_EQ(b[0], 1);      // above it
    EXPECT_EQ(b[16 + 1], 1); // beside it
    EXPECT_EQ(b[16 + 2], 0);
    EXPECT_EQ(fontbuild::blur_distance(b, fontbuild::blur_cell(Cell16{})), 6); // 6 box sums in the cell
    // One pixel off costs less than a stroke gone.
    const Cell16 bar = picture({"", "", "..######"});
    const Cell16 lower = picture({"", "", "", "..######"});
    EXPECT_LT(fontbuild::blur_distance(fontbuild::blur_cell(bar), fontbuild::blur_cell(lower)),
              fontbuild::blur_distance(fontbuild::blur_cell(bar), fontbuild::blur_cell(Cell16{})));
}

TEST(HanLegibility, ARecompositionNearerAnotherSyllableIsConfusable) {
    const HanTargets t = fixture();
    const Cell16 ae = t.syllables[2].cell;
    // Exact: nothing confusable. 가 drawn with the vowel of 갸: 가 confusable.
    // 가 with a bar one row low is off, but still nearest its own glyph.
    struct Case {
        const char* what;
        Cell16 a;
        int confusable;
    };
    const Cell16 low_bar = picture({"", "............#", "............#", "............#",
                                    "............#", "............###", "............#",
                                    "............#"});
    const Case cases[] = {{"exact", A_STEM, 0}, {"as 갸", YA_STEM, 1}, {"bar one row low", low_bar, 0}};
    for (const Case& c : cases) {
        const fontbuild::Legibility l = measure(font_with(c.a, YA_STEM, ae), t);
        EXPECT_EQ(l.confusable, c.confusable) << c.what;
        EXPECT_EQ(l.confusable_common, c.confusable) << c.what; // 가 is common
        EXPECT_EQ(l.syllable_verdicts[0].confusable, c.confusable == 1) << c.what;
    }
}

TEST(HanLegibility, StrayDotsAreInkPiecesOfOneOrTwoPixelsTheGlyphLacks) {
    const Cell16 bar = picture({"", "..######"});
    struct Case {
        const char* what;
        Cell16 cell, reference;
        int stray;
    };
    const Case cases[] = {
        {"clean", bar, bar, 0},
        {"a lone pixel", overlay(bar, picture({"", "", "", "", "..........#"})), bar, 1},
        {"two pixels touching at a corner",
         overlay(bar, picture({"", "", "", "", "..........#", "...........#"})), bar, 1},
        {"three pixels are a stroke", overlay(bar, picture({"", "", "", "", "..........###"})), bar, 0},
        {"a pixel touching the bar", overlay(bar, picture({"", "", "........#"})), bar, 0},
        {"a dot the glyph has too", overlay(bar, picture({"", "", "", "", "..........#"})),
         overlay(bar, picture({"", "", "", "", "..........#"})), 0},
        {"two dots", overlay(bar, picture({"", "", "", "", "#", "", "", "", "...............#"})), bar, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(fontbuild::stray_dots(c.cell, c.reference), c.stray) << c.what;

    // Counted per syllable, common ones apart.
    const HanTargets t = fixture();
    const fontbuild::Legibility l =
        measure(font_with(overlay(A_STEM, picture({"", "", "", "", "", "", "", "", "", "", "#"})), YA_STEM,
                          t.syllables[2].cell),
                t);
    EXPECT_EQ(l.stray, 1);
    EXPECT_EQ(l.stray_common, 1);
    EXPECT_EQ(l.syllable_verdicts[0].stray, 1);
}

TEST(HanLegibility, AStemCutShortOrABarGoneIsABrokenStroke) {
    // ㅜ: a bar and a stem under it.
    const Cell16 u = picture({"", ".#########", ".....#", ".....#", ".....#"});
    struct Case {
        const char* what;
        Cell16 cell;
        int broken;
    };
    const Case cases[] = {
        {"whole", u, 0},
        {"one pixel lower", picture({"", "", ".#########", ".....#", ".....#", ".....#"}), 0},
        {"stem one column right", picture({"", ".#########", "......#", "......#", "......#"}), 0},
        // A second bar under the first hides the stem's top: ㅜ read as ㅡ.
        {"bar doubled, stem cut short", picture({"", ".#########", ".#########", ".....#"}), 1},
        {"no stem", picture({"", ".#########"}), 3},
        {"no bar", picture({"", "", ".....#", ".....#", ".....#"}), 8},
    };
    const fontbuild::StrokeMask strokes = fontbuild::stroke_mask(u);
    for (const Case& c : cases) EXPECT_EQ(fontbuild::broken_strokes(c.cell, strokes), c.broken) << c.what;
}

TEST(HanLegibility, LettersRunTogetherChangeTheCountOfPieces) {
    // ㅇ over a bar, apart, touching at a corner, and on it; a stray dot is no piece.
    const Cell16 apart = picture({".###", "#...#", ".###", "", "#########"});
    const Cell16 corner = picture({".###", "#...#", ".###", "....#####"});
    const Cell16 on = picture({".###", "#...#", "#########"});
    const Cell16 dotted = overlay(apart, picture({"", "", "", "", "", "", "", "..............#"}));
    EXPECT_EQ(fontbuild::ink_pieces(apart), 2);
    EXPECT_EQ(fontbuild::ink_pieces(corner), 1);
    EXPECT_EQ(fontbuild::ink_pieces(on), 1);
    EXPECT_EQ(fontbuild::ink_pieces(dotted), 2);
    EXPECT_EQ(fontbuild::ink_pieces(Cell16{}), 0);

    // Counted per syllable: 가 with its stem touching ㄱ.
    const HanTargets t = fixture();
    const fontbuild::Legibility l =
        measure(font_with(overlay(A_STEM, picture({"", "", "........####"})), YA_STEM,
                          t.syllables[2].cell),
                t);
    EXPECT_EQ(l.syllable_verdicts[0].pieces, -1);
    EXPECT_EQ(l.joined_common, 1);
    EXPECT_EQ(l.joined, 1);
    EXPECT_TRUE(l.syllable_verdicts[0].doubled()); // run into one another, no bar doubled
    EXPECT_EQ(l.doubled, 1);
    EXPECT_EQ(l.doubled_bars, 0);
}

// 운 as the font draws it: ㅜ a row lower than before other finals.
const Cell16 IEUNG = picture({"", ".....#####", "....#.....#", "....#.....#", "....#.....#", ".....#####"});
const Cell16 U_BAR_7 = picture({"", "", "", "", "", "", "", ".#############", ".......#", ".......#"});
const Cell16 U_BAR_8 = picture({"", "", "", "", "", "", "", "", ".#############", ".......#",
                                ".......#", ".......#"});
const Cell16 FINAL_N = picture({"", "", "", "", "", "", "", "", "", "", "", "...#", "...#", "...#",
                                "...#########"});
const Cell16 BAR_8 = picture({"", "", "", "", "", "", "", "", ".#############"});

TEST(HanLegibility, BarsOfTwoLettersARowApartAreDoubled) {
    const std::uint16_t un = fontbuild::johab_of_syllable(U'운');
    const fontbuild::SyllableSlots slots = fontbuild::syllable_slots(un);
    const Cell16 target = overlay(IEUNG, overlay(U_BAR_8, FINAL_N));
    struct Case {
        const char* what;
        Cell16 medial, final_, target;
        bool doubled;
    };
    const Case cases[] = {
        {"ㄴ carrying the bar a row under the ㅜ", U_BAR_7, overlay(FINAL_N, BAR_8), target, true},
        {"ㄴ alone", U_BAR_7, FINAL_N, target, false},
        {"both bars on one row", U_BAR_8, overlay(FINAL_N, BAR_8), target, false},
        {"two rows apart", U_BAR_7, overlay(FINAL_N, picture({"", "", "", "", "", "", "", "", "",
                                                              ".#############"})),
         target, false},
        {"the target has both rows", U_BAR_7, overlay(FINAL_N, BAR_8),
         overlay(target, picture({"", "", "", "", "", "", "", ".#############"})), false},
        {"side by side for two columns", U_BAR_7,
         overlay(FINAL_N, picture({"", "", "", "", "", "", "", "", "............###"})), target, false},
        {"one glyph's own bar two rows thick", overlay(U_BAR_7, BAR_8), FINAL_N, target, false},
    };
    for (const Case& c : cases) {
        HanFont font;
        font.slots[static_cast<std::size_t>(slots[0])] = IEUNG;
        font.slots[static_cast<std::size_t>(slots[1])] = c.medial;
        font.slots[static_cast<std::size_t>(slots[2])] = c.final_;
        EXPECT_EQ(fontbuild::doubled_bar(font, un, c.target), c.doubled) << c.what;
    }

    // Counted per syllable.
    HanTargets t;
    t.syllables = {{un, target, true}};
    HanFont font;
    font.slots[static_cast<std::size_t>(slots[0])] = IEUNG;
    font.slots[static_cast<std::size_t>(slots[1])] = U_BAR_7;
    font.slots[static_cast<std::size_t>(slots[2])] = overlay(FINAL_N, BAR_8);
    const fontbuild::Legibility l = measure(font, t);
    EXPECT_TRUE(l.syllable_verdicts[0].doubled());
    EXPECT_EQ(l.doubled_bars_common, 1);
    EXPECT_EQ(l.doubled_common, 1);
}

TEST(HanLegibility, TheFinalNOfSet3IsDrawnWithoutTheBarOfTheVowelAboveIt) {
    // 운 and 둔 draw ㅜ a row lower than 욱 둑 욷, and 온 has its ㅗ bar on that row too:
    // everything that ends in ㄴ under these vowels has a bar on row 8.
    const Cell16 tikeut = picture({"", "....#######", "....#", "....#", "....#", "....#######"});
    const Cell16 o = picture({"", "", "", "", "", "", ".......#", ".......#", ".#############"});
    const Cell16 kiyeok = picture({"", "", "", "", "", "", "", "", "", "", "", "...#########",
                                   "...........#", "...........#", "...........#"});
    const Cell16 final_t = picture({"", "", "", "", "", "", "", "", "", "", "", "...#########", "...#",
                                    "...#", "...#########"});
    auto syllable = [](char32_t c, const Cell16& a, const Cell16& b, const Cell16& f) {
        return SyllableTarget{fontbuild::johab_of_syllable(c), overlay(a, overlay(b, f)), true};
    };
    HanTargets t;
    t.syllables = {syllable(U'운', IEUNG, U_BAR_8, FINAL_N), syllable(U'둔', tikeut, U_BAR_8, FINAL_N),
                   syllable(U'온', IEUNG, o, FINAL_N),       syllable(U'욱', IEUNG, U_BAR_7, kiyeok),
                   syllable(U'둑', tikeut, U_BAR_7, kiyeok), syllable(U'욷', IEUNG, U_BAR_7, final_t)};
    const fontbuild::ConfusionIndex syllables(t.syllables), lone(t.lone);
    const auto n_slot = static_cast<std::size_t>(fontbuild::final_slot(3, 4));
    for (bool refine : {false, true}) {
        const HanFont font = fontbuild::fit_legible_han_font(t, syllables, lone, refine);
        EXPECT_EQ(font.slots[n_slot], FINAL_N) << refine;
    }
    // Drawn like any other glyph, it takes the bar that all its syllables have.
    fontbuild::RefineOptions fitted;
    fitted.set3_n_finals_alone = false;
    const HanFont font = fontbuild::fit_legible_han_font(t, syllables, lone, false, fitted);
    EXPECT_NE(font.slots[n_slot], FINAL_N);
}

TEST(HanLegibility, ALoneLetterFailsBlankOrAsAFragment) {
    const HanTargets t = fixture();
    const Cell16 ae = t.syllables[2].cell;
    struct Case {
        const char* what;
        Cell16 initial;
        bool fails;
    };
    const Case cases[] = {
        {"whole", K, false},
        {"blank", Cell16{}, true},
        {"only its bar", picture({"", "", "..######"}), true},
    };
    for (const Case& c : cases) {
        HanFont font = font_with(A_STEM, YA_STEM, ae);
        font.slots[fontbuild::initial_slot(0, 1)] = c.initial;
        const fontbuild::Legibility l = measure(font, t);
        ASSERT_EQ(l.lone_verdicts.size(), 1u);
        EXPECT_EQ(l.lone_verdicts[0].lone_fails(), c.fails) << c.what;
        EXPECT_EQ(l.failing_lone, c.fails ? std::vector<char32_t>{U'ㄱ'} : std::vector<char32_t>{})
            << c.what;
    }
}

TEST(HanLegibility, TheFitDrawsTheLoneLetterWhereThePixelFitAloneWouldNot) {
    // The ㄱ of 가 갸 개 could as well sit in their medial glyphs, which only
    // ㄱ and ㅋ use; the lone ㄱ must have it in its initial glyph.
    const HanTargets t = fixture();
    const fontbuild::ConfusionIndex syllables(t.syllables), lone(t.lone);
    for (bool refine : {false, true}) {
        const HanFont font = fontbuild::fit_legible_han_font(t, syllables, lone, refine);
        const fontbuild::Legibility l = fontbuild::measure_legibility(font, t, syllables, lone);
        EXPECT_EQ(l.exact, 3) << refine;
        EXPECT_TRUE(l.failing_lone.empty()) << refine;
        EXPECT_EQ(fontbuild::compose_syllable(font, LONE_K), K) << refine;
    }
}

TEST(HanLegibility, TheSearchTakesAStrayDotAway) {
    const HanTargets t = fixture();
    const fontbuild::ConfusionIndex syllables(t.syllables), lone(t.lone);
    HanFont font = font_with(A_STEM, YA_STEM, t.syllables[2].cell);
    font.slots[fontbuild::initial_slot(0, 1)][12] = 0x0001; // a dot in 가 갸 개 and ㄱ
    ASSERT_EQ(fontbuild::measure_legibility(font, t, syllables, lone).stray, 3);
    fontbuild::refine_for_legibility(font, t.syllables, syllables, t.lone, lone);
    const fontbuild::Legibility l = fontbuild::measure_legibility(font, t, syllables, lone);
    EXPECT_EQ(l.stray, 0);
    EXPECT_EQ(l.exact, 3);
}

TEST(HanLegibility, TheKeyFollowsTheGlyphs) {
    HanTargets t = fixture();
    const std::string key = fontbuild::fit_key(t);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(fontbuild::fit_key(fixture()), key);
    fontbuild::RefineOptions longer;
    ++longer.sweeps;
    EXPECT_NE(fontbuild::fit_key(t, longer), key); // a cached fit of other parameters is stale
    t.syllables[1].cell[15] ^= 1;
    EXPECT_NE(fontbuild::fit_key(t), key);
}

} // namespace
