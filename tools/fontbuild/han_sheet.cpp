#include "tools/fontbuild/han_sheet.h"

#include <cstddef>

namespace fontbuild {

namespace {

// One entry: the composed glyph, a gap of one pixel, the font's glyph, and
// a gap of three pixels to the next entry (and below).
constexpr int GLYPH = 16;
constexpr int ENTRY_WIDTH = 2 * GLYPH + 1 + 3;
constexpr int ENTRY_HEIGHT = GLYPH + 3;

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb PAPER{255, 255, 255};
constexpr Rgb INK{0, 0, 0};
constexpr Rgb FAIL_PAPER{255, 190, 190};
constexpr Rgb FAIL_INK{160, 0, 0};
constexpr Rgb DOUBLED_PAPER{255, 214, 140}; // strokes doubled or run together, nothing worse
constexpr Rgb DOUBLED_INK{120, 60, 0};
constexpr Rgb REFERENCE_PAPER{228, 232, 240}; // the font's glyph, so that the pair is told apart

class Canvas {
public:
    Canvas(int width, int height) {
        image_.width = width * SHEET_SCALE;
        image_.height = height * SHEET_SCALE;
        image_.rgb.assign(static_cast<std::size_t>(image_.width) * image_.height * 3, 255);
    }
    void dot(int x, int y, Rgb c) {
        for (int dy = 0; dy < SHEET_SCALE; ++dy)
            for (int dx = 0; dx < SHEET_SCALE; ++dx) {
                const std::size_t at = (static_cast<std::size_t>(y * SHEET_SCALE + dy) * image_.width +
                                        static_cast<std::size_t>(x * SHEET_SCALE + dx)) * 3;
                image_.rgb[at] = c.r;
                image_.rgb[at + 1] = c.g;
                image_.rgb[at + 2] = c.b;
            }
    }
    void glyph(int x, int y, const Cell16& cell, Rgb paper, Rgb ink) {
        for (int r = 0; r < GLYPH; ++r)
            for (int c = 0; c < GLYPH; ++c)
                dot(x + c, y + r, (cell[static_cast<std::size_t>(r)] >> (15 - c) & 1) ? ink : paper);
    }
    host::RgbImage take() { return std::move(image_); }

private:
    host::RgbImage image_;
};

bool syllable_fails(const Verdict& v) { return v.confusable || v.stray != 0 || v.far_off(); }

} // namespace

host::RgbImage han_sheet(const HanFont& font, const HanTargets& targets,
                         const Legibility& legibility) {
    std::vector<std::size_t> common;
    for (std::size_t k = 0; k < targets.syllables.size(); ++k)
        if (targets.syllables[k].common) common.push_back(k);
    // The lone letters start a row of their own.
    const int syllable_rows = static_cast<int>(common.size() + SHEET_COLUMNS - 1) / SHEET_COLUMNS;
    const int lone_rows = static_cast<int>(targets.lone.size() + SHEET_COLUMNS - 1) / SHEET_COLUMNS;
    Canvas canvas(SHEET_COLUMNS * ENTRY_WIDTH + 2, (syllable_rows + lone_rows) * ENTRY_HEIGHT + 8);

    auto entry = [&](int place, int first_row, const Cell16& composed, const Cell16& reference,
                     bool fails, bool doubled = false) {
        const int x = 2 + place % SHEET_COLUMNS * ENTRY_WIDTH;
        const int y = 2 + (first_row + place / SHEET_COLUMNS) * ENTRY_HEIGHT + (first_row > 0 ? 4 : 0);
        if (fails)
            canvas.glyph(x, y, composed, FAIL_PAPER, FAIL_INK);
        else if (doubled)
            canvas.glyph(x, y, composed, DOUBLED_PAPER, DOUBLED_INK);
        else
            canvas.glyph(x, y, composed, PAPER, INK);
        canvas.glyph(x + GLYPH + 1, y, reference, REFERENCE_PAPER, INK);
    };
    for (std::size_t i = 0; i < common.size(); ++i) {
        const SyllableTarget& t = targets.syllables[common[i]];
        const bool judged = common[i] < legibility.syllable_verdicts.size();
        const bool fails = judged && syllable_fails(legibility.syllable_verdicts[common[i]]);
        const bool doubled = judged && legibility.syllable_verdicts[common[i]].doubled();
        entry(static_cast<int>(i), 0, compose_syllable(font, t.code), t.cell, fails, doubled);
    }
    for (std::size_t i = 0; i < targets.lone.size(); ++i) {
        const bool fails =
            i < legibility.lone_verdicts.size() && legibility.lone_verdicts[i].lone_fails();
        const Cell16 glyph = i < targets.lone_glyphs.size() ? targets.lone_glyphs[i] : Cell16{};
        entry(static_cast<int>(i), syllable_rows, compose_syllable(font, targets.lone[i].code), glyph,
              fails);
    }
    // A rule between the syllables and the lone letters.
    for (int x = 0; x < SHEET_COLUMNS * ENTRY_WIDTH; ++x)
        canvas.dot(x + 1, syllable_rows * ENTRY_HEIGHT + 3, Rgb{120, 120, 120});
    return canvas.take();
}

} // namespace fontbuild
