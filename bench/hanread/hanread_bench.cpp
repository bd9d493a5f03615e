// How well an OCR engine reads Korean prose drawn with HAN.FNT, against the
// same prose drawn with the .hex font's own precomposed syllables: the
// character error rates, the syllables misread most, and the spread between
// two disjoint halves of the lines (a difference smaller than the spread is
// noise, not a gain).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/common/cli.h"
#include "host/common/utf8.h"
#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/han_reading.h"
#include "tools/fontbuild/hex_font.h"

namespace fs = std::filesystem;
using namespace fontbuild;

namespace {

constexpr char USAGE[] =
    "usage: hanread-bench [--lines N] [--jobs N] [--pictures DIR] [HAN.FNT...]\n"
    "Draws Korean prose (Debian's Korean message catalogues and the sample text)\n"
    "with each HAN.FNT (default: the build's) and with the .hex font's own\n"
    "syllables, has tesseract read it, and prints the character error rates.\n"
    "  --lines N       lines of prose (default 1500)\n"
    "  --jobs N        tesseract processes at a time (default 4)\n"
    "  --pictures DIR  also write the first lines as read, one PNG each\n";

constexpr int LINE_SYLLABLES = 16;
constexpr int SHORTEST_LINE = 4;
// A line is 16 dots high, so at 8 times the size tesseract gets pictures 128 pixels high, the
// height the summary prints.
constexpr int SCALE = 8;
constexpr double BLUR_SIGMA = 4.0;
constexpr int PICTURES = 4;
// Caps both lists of syllables, those misread most and those misread more than with the .hex font.
constexpr std::size_t MISREAD_SHOWN = 15;

enum OptionId { LINES, JOBS, PICTURES_DIR };
constexpr host::cli::Option OPTIONS[] = {
    {LINES, "", "--lines", true, "needs a number"},
    {JOBS, "", "--jobs", true, "needs a number"},
    {PICTURES_DIR, "", "--pictures", true, "needs a directory"}};

// A file that cannot be opened gives an empty vector and no error. For a font, the size check in
// main then refuses it; for the sample text, no lines are added.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text)
        host::append_utf8(out, c);
    return out;
}

// The prose: every catalogue's translations in file-name order, then the sample.
std::vector<std::u32string> prose_pool(int& catalogues) {
    std::vector<fs::path> files;
    // With ec passed, a missing catalogue directory gives an empty range instead of an exception,
    // and the pool then holds the sample alone.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PT_KOREAN_CATALOGUES, ec))
        if (entry.path().extension() == ".mo") files.push_back(entry.path());
    // Directory order is unspecified. Sorting keeps the pool, and so the lines drawn from it, the
    // same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<std::u32string> pool;
    // Catalogues repeat many phrases. Each line enters the pool once, at its first appearance, and
    // insert stores a copy, so moving the line into the pool afterwards leaves the set intact.
    std::set<std::u32string> taken;
    auto add = [&](std::u32string_view text) {
        for (std::u32string& line : prose_lines(text, LINE_SYLLABLES, SHORTEST_LINE))
            if (taken.insert(line).second) pool.push_back(std::move(line));
    };
    catalogues = 0;
    // A file that yields no translations is skipped and not counted in catalogues.
    for (const fs::path& file : files)
        if (const auto texts = mo_translations(file_bytes(file))) {
            ++catalogues;
            for (const std::string& t : *texts)
                add(decode_utf8(t));
        }
    const std::vector<std::uint8_t> sample =
        file_bytes(fs::path(PT_SAMPLES_DIR) / "yetnorae.utf8.txt");
    const std::u32string text =
        decode_utf8({reinterpret_cast<const char*>(sample.data()), sample.size()});
    // Splits at newlines. The last line may have none: find then gives npos, which min turns into
    // the text's size. For "ab\ncd" the pieces are 0 to 2 and 3 to 5, and begin becomes 6, which
    // ends the loop.
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find(U'\n', begin), text.size());
        add(std::u32string_view(text).substr(begin, end - begin));
        begin = end + 1;
    }
    return pool;
}

// half[0] tallies the even-numbered lines and half[1] the odd ones, so the two share no line and
// together make up all.
struct Reading {
    std::string name;
    ReadingTally all, half[2];
};

double percent(const ReadingTally& t) {
    return 100.0 * t.error_rate();
}

// What c was read as most often (0: left out).
char32_t read_as_most(const ReadingTally& t, char32_t c) {
    std::int64_t best = 0;
    char32_t as = 0;
    // The keys are pairs of the syllable drawn and what it was read as, so the entries for c lie
    // together from {c, 0} on. On equal counts the first one met stays, since only a greater count
    // replaces it.
    for (auto it = t.read_as.lower_bound({c, 0}); it != t.read_as.end() && it->first.first == c;
         ++it)
        if (it->second > best) {
            best = it->second;
            as = it->first.second;
        }
    return as;
}

void print_reading(const Reading& r) {
    std::printf("%s\n  error rate %.2f%% (%lld of %lld syllables); halves %.2f%% and %.2f%%\n",
                r.name.c_str(), percent(r.all), static_cast<long long>(r.all.errors),
                static_cast<long long>(r.all.syllables), percent(r.half[0]), percent(r.half[1]));
    std::vector<std::pair<std::int64_t, char32_t>> worst;
    for (const auto& [c, k] : r.all.misread)
        worst.push_back({k, c});
    // Highest count first. Equal counts go by code point, so the same tallies always print in the
    // same order.
    std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // An entry holds the syllable, its misreadings over its appearances, and its commonest
    // misreading. One drawn 40 times and misread 12 times gets "12/40(" and then the syllable it
    // was taken for, or "-" if it was mostly left out.
    std::string line = "  misread most:";
    for (std::size_t i = 0; i < std::min(worst.size(), MISREAD_SHOWN); ++i) {
        const char32_t c = worst[i].second;
        const char32_t as = read_as_most(r.all, c);
        char counts[48];
        // at throws for a syllable without an entry, so whatever is in misread must be in seen
        // too. The 48 bytes hold two 64-bit numbers of full length with the signs around them.
        std::snprintf(counts, sizeof counts, " %lld/%lld(", static_cast<long long>(worst[i].first),
                      static_cast<long long>(r.all.seen.at(c)));
        line += ' ';
        line += utf8(std::u32string(1, c));
        line += counts;
        line += as ? utf8(std::u32string(1, as)) : std::string("-");
        line += ')';
    }
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse(OPTIONS, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "hanread-bench", USAGE, stdout, stderr))
        return *code;
    std::size_t lines_wanted = 1500;
    int jobs = 4;
    fs::path pictures;
    for (const host::cli::Match& option : parsed.value().options) {
        // atoi gives 0 for text that does not start with a number, so the test below refuses words
        // as well as zero and negative values. The directory option is exempt from it.
        const int value = option.id == PICTURES_DIR ? 0 : std::atoi(option.value.c_str());
        if (option.id != PICTURES_DIR && value <= 0)
            return host::cli::refuse(stderr, "hanread-bench",
                                     option.name + " needs a number above 0");
        switch (option.id) {
        case LINES:
            lines_wanted = static_cast<std::size_t>(value);
            break;
        case JOBS:
            jobs = value;
            break;
        case PICTURES_DIR:
            pictures = option.value;
            break;
        }
    }
    std::vector<fs::path> fonts(parsed.value().positionals.begin(),
                                parsed.value().positionals.end());
    if (fonts.empty()) fonts.emplace_back(PT_BUILT_HAN_FNT);

    HexFont hex;
    {
        std::ifstream in(PT_UNIFONT_HEX);
        if (!in) {
            std::fprintf(stderr, "hanread-bench: cannot open %s\n", PT_UNIFONT_HEX);
            return 1;
        }
        hex.read(in, PT_UNIFONT_HEX);
    }
    // han[f] is made from fonts[f]. The readings below take the glyphs from one and the name from
    // the other, so the two must keep the same order.
    std::vector<HanFont> han;
    for (const fs::path& f : fonts) {
        const std::vector<std::uint8_t> bytes = file_bytes(f);
        // Checked before the bytes are taken apart as a font. A missing file fails here as well,
        // with 0 bytes.
        if (bytes.size() != HAN_FONT_BYTES) {
            std::fprintf(stderr, "hanread-bench: %s is no HAN.FNT (%zu bytes, not %zu)\n",
                         f.string().c_str(), bytes.size(), HAN_FONT_BYTES);
            return 1;
        }
        han.push_back(han_font_from_bytes(bytes));
    }

    int catalogues = 0;
    const std::vector<std::u32string> pool = prose_pool(catalogues);
    // Chosen once and read with every font, so the error rates differ by the glyphs and not by the
    // prose.
    const std::vector<std::u32string> lines = spread_sample(pool, lines_wanted);
    std::int64_t syllables = 0;
    // Whatever is not a space counts as a syllable here.
    for (const std::u32string& l : lines)
        syllables += static_cast<std::int64_t>(
            std::count_if(l.begin(), l.end(), [](char32_t c) { return c != U' '; }));
    std::printf(
        "hanread-bench: %zu lines (%lld syllables) of %zu from %d catalogues and the sample; "
        "tesseract --psm 7 -l kor, %d px high, blur sigma %.0f, %d jobs\n",
        lines.size(), static_cast<long long>(syllables), pool.size(), catalogues, 16 * SCALE,
        BLUR_SIGMA, jobs);

    // The process id keeps two benches running at once out of each other's files.
    const fs::path work =
        fs::temp_directory_path() / ("hanread-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (!pictures.empty()) fs::create_directories(pictures);
    std::vector<Reading> readings;
    // Draws all lines with one glyph source, has them read, then tallies, prints and stores the
    // result. It returns false if tesseract fails, and then nothing is added to readings.
    auto read = [&](const std::string& name, const SyllableGlyph& glyph) {
        auto image = [&](std::size_t k) {
            return scale_and_blur(draw_line(lines[k], glyph), SCALE, BLUR_SIGMA);
        };
        std::string error;
        const auto text = read_with_tesseract(lines.size(), image, work, jobs, error);
        if (!text) {
            std::fprintf(stderr, "hanread-bench: %s\n", error.c_str());
            return false;
        }
        Reading r{name, {}, {}};
        for (std::size_t k = 0; k < lines.size(); ++k) {
            // Each line is scored by itself first, so the same score can go into the total and
            // into one half.
            ReadingTally t;
            t.add(lines[k], (*text)[k]);
            r.all.add(t);
            r.half[k % 2].add(t);
        }
        // The first number in a picture's name is the reading's place: 0 for the .hex font, 1 for
        // the first HAN.FNT. It is right only while this reading is not yet in readings. The
        // pictures are drawn anew by the same function that fed tesseract.
        if (!pictures.empty())
            for (std::size_t k = 0; k < std::min<std::size_t>(PICTURES, lines.size()); ++k)
                host::write_png(
                    pictures / (std::to_string(readings.size()) + "-" + std::to_string(k) + ".png"),
                    rgb_of(image(k)));
        print_reading(r);
        // Shows each result as soon as it is there, even through a pipe, since the next reading
        // can take long.
        std::fflush(stdout);
        readings.push_back(std::move(r));
        return true;
    };
    // This reading must come first, as the comparison below takes readings.front() as its base. A
    // character the .hex font lacks is drawn as an empty cell.
    bool ok = read(std::string("the .hex font's own syllables (") + PT_UNIFONT_HEX + ")",
                   [&](char32_t c) {
                       const Glyph* g = hex.find(c);
                       return g ? full_width_cell(*g) : Cell16{};
                   });
    // Stops at the first font that cannot be read.
    for (std::size_t f = 0; ok && f < han.size(); ++f)
        ok = read(fonts[f].string(),
                  [&](char32_t c) { return compose_syllable(han[f], johab_of_syllable(c)); });
    std::error_code ec;
    // Done before the result is tested, so the work directory goes after a failure too. With ec,
    // trouble in removing it does not throw.
    fs::remove_all(work, ec);
    if (!ok) return 1;

    // readings grows no more from here on, so the reference stays valid.
    const Reading& base = readings.front();
    std::printf(
        "against the .hex font's own (percentage points; the halves' spread is the noise):\n");
    for (std::size_t f = 1; f < readings.size(); ++f) {
        // Each half is compared with the same half of the base, thus over the same lines. Below
        // zero means fewer errors than the .hex font's own syllables. With a = -0.50 and b = -0.10
        // the spread is 0.40.
        const double a = percent(readings[f].half[0]) - percent(base.half[0]);
        const double b = percent(readings[f].half[1]) - percent(base.half[1]);
        std::printf("  %+.2f (halves %+.2f, %+.2f; spread %.2f)  %s\n",
                    percent(readings[f].all) - percent(base.all), a, b, a > b ? a - b : b - a,
                    readings[f].name.c_str());
        // The syllables behind the difference: misread more often than with the .hex font.
        std::vector<std::pair<std::int64_t, char32_t>> worse;
        for (const auto& [c, k] : readings[f].all.misread) {
            const auto it = base.all.misread.find(c);
            // A syllable the base never misread counts as 0 there. With 9 misreadings here and 4
            // in the base it is listed as +5; with 4 or fewer here it is dropped.
            const std::int64_t more = k - (it != base.all.misread.end() ? it->second : 0);
            if (more > 0) worse.push_back({more, c});
        }
        std::sort(worse.begin(), worse.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first > y.first : x.second < y.second;
        });
        std::string line = "    misread more:";
        for (std::size_t i = 0; i < std::min(worse.size(), MISREAD_SHOWN); ++i) {
            line += ' ';
            line += utf8(std::u32string(1, worse[i].second));
            line += " +" + std::to_string(worse[i].first);
            const char32_t as = read_as_most(readings[f].all, worse[i].second);
            line += '(';
            line += as ? utf8(std::u32string(1, as)) : std::string("-");
            line += ')';
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
