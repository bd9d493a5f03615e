// The reading check: real Korean prose drawn line by line with a HAN.FNT and
// with the .hex font's own syllables, read by an OCR engine (tesseract with
// its Korean model), and scored by character error rate against the text.
//
// The measures of han_legibility.h say what a fit was asked for; this says
// how an independent reader takes the result. Lines are drawn 16 pixels
// high, scaled 8 times and blurred (Gaussian, sigma 4): the engine reads
// sharp bitmap steps worse than a smoothed glyph, whatever the font.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/png_writer.h"
#include "tools/fontbuild/hex_font.h"

namespace fontbuild {

// The code points of UTF-8 text; a malformed byte is skipped.
std::u32string decode_utf8(std::string_view text);

// The translations (every msgstr, plural forms one by one) of a GNU .mo
// catalogue, its header left out; none when the bytes are no catalogue or
// a table points outside them.
std::optional<std::vector<std::string>> mo_translations(const std::vector<std::uint8_t>& bytes);

// Lines of prose out of a text: its words of Hangul syllables (anything
// else breaks a word), packed in order into lines of at most max_syllables
// syllables, words apart by one space. Lines under min_syllables are
// dropped, and so is a word longer than a line.
std::vector<std::u32string> prose_lines(std::u32string_view text, int max_syllables,
                                        int min_syllables);

// count lines taken evenly from pool, in pool order (all of it when it is
// no longer).
std::vector<std::u32string> spread_sample(const std::vector<std::u32string>& pool,
                                          std::size_t count);

// A line of 8-bit grey, ink dark on white paper.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey; // rows from the top
};

// How a syllable is drawn: its 16x16 cell.
using SyllableGlyph = std::function<Cell16(char32_t)>;

// The line as the viewer would show it: a 16-pixel cell a syllable, half a
// cell a space, a margin of half a cell all round.
GreyImage draw_line(std::u32string_view line, const SyllableGlyph& glyph);

// Every pixel made scale x scale, then a Gaussian blur of standard deviation
// sigma (in scaled pixels), the edges taken as paper.
GreyImage scale_and_blur(const GreyImage& image, int scale, double sigma);

host::RgbImage rgb_of(const GreyImage& image);

// What a reader made of the prose: edit distance in syllables (spaces left
// out of both sides) against the true text, and which syllables it misread.
struct ReadingTally {
    std::int64_t syllables = 0; // of the true text
    std::int64_t errors = 0;    // substitutions, deletions and insertions
    std::map<char32_t, std::int64_t> seen, misread;
    // A true syllable and what was read for it (0: nothing).
    std::map<std::pair<char32_t, char32_t>, std::int64_t> read_as;

    void add(std::u32string_view truth, std::u32string_view read);
    void add(const ReadingTally& other);
    double error_rate() const {
        return syllables != 0 ? static_cast<double>(errors) / static_cast<double>(syllables) : 0.0;
    }
};

// The texts the reader's answers come back as, one per image, given tesseract's output of a
// batch: the pages' texts with a form feed after each.
std::vector<std::string> split_pages(std::string_view output, std::size_t pages);

// Reads count line images (image(k) draws line k; called from several
// threads at once) with `tesseract --psm 7 -l kor`, jobs processes at a
// time, through files in the folder work (which must exist). A line the
// engine gave no text for reads as empty; none when tesseract could not be
// run, and error says why.
std::optional<std::vector<std::u32string>>
read_with_tesseract(std::size_t count, const std::function<GreyImage(std::size_t)>& image,
                    const std::filesystem::path& work, int jobs, std::string& error);

} // namespace fontbuild
