/*
 * Turns text into a score of how well an OCR engine reads a bitmap font. Text, decoded from UTF-8
 * or taken out of a translation catalogue, is cut into lines of syllables, and each line can be
 * drawn from 16x16 cells, enlarged and blurred. The reader asks a callback for each line's image,
 * writes it as a PNG, runs tesseract over batches from several threads and puts each answer back
 * at its line's index. The tally then aligns answer and true text syllable by syllable. Apart from
 * that reader, the functions share no state, and each takes the previous one's result as plain
 * data.
 */
#include "tools/fontbuild/han_reading.h"

#include "host/common/utf8.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace fontbuild {

namespace {

// The block of precomposed syllables only: lone letters such as ㄱ lie outside it, so they break a
// word in prose_lines.
bool is_syllable(char32_t c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}

// The caller must have checked that four bytes lie at at. The bytes DE 12 04 95 give 0x950412DE
// when read little-endian.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t at, bool big_endian) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(bytes[at + i]) << (big_endian ? 8 * (3 - i) : 8 * i);
    return v;
}

// Lines of one tesseract run, so that no run holds more than a few images on disk.
constexpr std::size_t BATCH_LINES = 16;

// Runs program with args, its standard output and error into files; the
// exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string>& args, const std::filesystem::path& out,
                const std::filesystem::path& err) {
    // The child opens both files itself, as descriptors 1 and 2. O_TRUNC matters because a worker
    // uses the same two files for every batch: a shorter answer must not keep the tail of a longer
    // one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers borrow the strings of args, which must be non-empty, as argv[0] names the
    // program. The null at the end is what marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // One thread a process: the runs are parallel already.
    std::vector<std::string> env_strings{"OMP_THREAD_LIMIT=1"};
    // An inherited OMP_THREAD_LIMIT is left out, so that the child sees just the one set above.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env_strings.emplace_back(*e);
    // Pointers are taken only once env_strings is complete: growing the vector would move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> env;
    for (std::string& e : env_strings)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH, and returns an error number instead of setting errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal has no exit status and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty text.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const host::Utf8Step step = host::decode_utf8(text, i);
        // Prose only: a byte that is no part of a character is passed over.
        if (step.kind == host::Utf8Step::Kind::character) out += static_cast<char32_t>(step.code_point);
        i += step.length;
    }
    return out;
}

std::optional<std::vector<std::string>> mo_translations(const std::vector<std::uint8_t>& bytes) {
    // Header: magic, revision, string count, offsets of the original and
    // translation tables (each entry: length, then offset, of a string).
    if (bytes.size() < 20) return std::nullopt;
    bool big_endian = false;
    if (word_at(bytes, 0, false) != 0x950412DE) {
        if (word_at(bytes, 0, true) != 0x950412DE) return std::nullopt;
        big_endian = true;
    }
    // Held in 64 bits so that the sums below cannot wrap: a count near 2^32 times 8 would overflow
    // 32 bits and slip past the bounds check.
    const std::uint64_t count = word_at(bytes, 8, big_endian);
    const std::uint64_t originals = word_at(bytes, 12, big_endian);
    const std::uint64_t translations = word_at(bytes, 16, big_endian);
    // Both tables must lie wholly inside the bytes, 8 bytes an entry; string_at relies on this
    // when it reads entry k < count. With one string and a table at 20, at least 28 bytes are
    // needed.
    if (originals + 8 * count > bytes.size() || translations + 8 * count > bytes.size())
        return std::nullopt;
    auto string_at = [&](std::uint64_t table, std::uint64_t k) -> std::optional<std::string> {
        const std::uint64_t length =
            word_at(bytes, static_cast<std::size_t>(table + 8 * k), big_endian);
        const std::uint64_t offset =
            word_at(bytes, static_cast<std::size_t>(table + 8 * k + 4), big_endian);
        if (offset + length > bytes.size()) return std::nullopt;
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    std::vector<std::string> out;
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto msgid = string_at(originals, k), msgstr = string_at(translations, k);
        if (!msgid || !msgstr) return std::nullopt;
        if (msgid->empty()) continue; // the catalogue's header
        // Plural forms follow one another, NUL between.
        for (std::size_t begin = 0; begin <= msgstr->size();) {
            // Without a further NUL, find gives npos and the end is clamped to the string's size,
            // which makes this the last form. For "a", NUL, "b" the pieces are 0-1 and 2-3, then
            // begin is 4 and the loop ends. Empty forms are dropped.
            const std::size_t end = std::min(msgstr->find('\0', begin), msgstr->size());
            if (end > begin) out.push_back(msgstr->substr(begin, end - begin));
            begin = end + 1;
        }
    }
    return out;
}

std::vector<std::u32string> prose_lines(std::u32string_view text, int max_syllables,
                                        int min_syllables) {
    std::vector<std::u32string> lines;
    std::u32string line, word;
    int in_line = 0;
    // With min_syllables of 1 or more, an empty line is never kept, so calling this with nothing
    // gathered does no harm.
    auto end_line = [&] {
        if (in_line >= min_syllables) lines.push_back(line);
        line.clear();
        in_line = 0;
    };
    auto end_word = [&] {
        const int n = static_cast<int>(word.size());
        // Several breaks in a row arrive here with no word. An overlong word is dropped without
        // closing the line, so the words on either side of it may share one.
        if (n == 0 || n > max_syllables) {
            word.clear();
            return;
        }
        // Packing is greedy, and spaces do not count. With at most 5 syllables, words of 2, 2 and
        // 3 give a line of 4, then a new line starting with the 3.
        if (in_line + n > max_syllables) end_line();
        if (!line.empty()) line += U' ';
        line += word;
        in_line += n;
        word.clear();
    };
    for (char32_t c : text) {
        if (is_syllable(c))
            word += c;
        else
            end_word();
    }
    // The text may end inside a word; that word must join the line before the line is closed.
    end_word();
    end_line();
    return lines;
}

std::vector<std::u32string> spread_sample(const std::vector<std::u32string>& pool,
                                          std::size_t count) {
    if (pool.size() <= count) return pool;
    std::vector<std::u32string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(pool[i * pool.size() / count]);
    return out;
}

GreyImage draw_line(std::u32string_view line, const SyllableGlyph& glyph) {
    constexpr int CELL = 16, SPACE = CELL / 2, MARGIN = CELL / 2;
    // The width must be known before the pixels are laid out. Three syllables and a space take 16
    // + 3 * 16 + 8 = 72 pixels, and the height is always 32.
    int width = 2 * MARGIN;
    for (char32_t c : line)
        width += c == U' ' ? SPACE : CELL;
    GreyImage image{width, CELL + 2 * MARGIN, {}};
    image.grey.assign(
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 255);
    int x = MARGIN;
    for (char32_t c : line) {
        if (c == U' ') {
            x += SPACE;
            continue;
        }
        const Cell16 cell = glyph(c);
        // Bit 15 of a row is its leftmost pixel. Only ink is written; the rest stays the white set
        // above.
        for (int r = 0; r < CELL; ++r)
            for (int col = 0; col < CELL; ++col)
                if (cell[static_cast<std::size_t>(r)] >> (15 - col) & 1)
                    image.grey[static_cast<std::size_t>((MARGIN + r) * image.width + x + col)] = 0;
        x += CELL;
    }
    return image;
}

// The Gaussian is separable, so it is applied along rows and then along columns. At sigma 4 that
// is 25 + 25 samples a pixel instead of 625.
GreyImage scale_and_blur(const GreyImage& image, int scale, double sigma) {
    const int w = image.width * scale, h = image.height * scale;
    // The kernel is cut off at three standard deviations: sigma 4 reaches 12 pixels each way.
    // Sigma 0 leaves a single weight of 1, so the image is only enlarged.
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
    float total = 0;
    for (int i = -reach; i <= reach; ++i) {
        const auto k =
            static_cast<float>(sigma > 0 ? std::exp(-0.5 * i * i / (sigma * sigma)) : i == 0);
        kernel[static_cast<std::size_t>(i + reach)] = k;
        total += k;
    }
    // Weights that sum to 1 keep the inside of a large inked area fully black despite the cut-off.
    for (float& k : kernel)
        k /= total;
    // Ink, 1 on paper 0, so that the edges beyond the image are paper.
    auto ink = [&](int x, int y) {
        if (x < 0 || x >= w || y < 0 || y >= h) return 0.0f;
        const std::size_t at = static_cast<std::size_t>(y / scale * image.width + x / scale);
        return (255 - image.grey[at]) / 255.0f;
    };
    std::vector<float> across(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -reach; i <= reach; ++i)
                s += kernel[static_cast<std::size_t>(i + reach)] * ink(x + i, y);
            across[static_cast<std::size_t>(y * w + x)] = s;
        }
    GreyImage out{w, h, {}};
    out.grey.resize(across.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            // Rows outside the image are skipped, which equals adding paper, since paper is 0
            // here.
            for (int i = -reach; i <= reach; ++i)
                if (y + i >= 0 && y + i < h)
                    s += kernel[static_cast<std::size_t>(i + reach)] *
                         across[static_cast<std::size_t>((y + i) * w + x)];
            // Rounding can carry the sum slightly past 1, hence the clamp before ink is turned
            // back into grey.
            out.grey[static_cast<std::size_t>(y * w + x)] =
                static_cast<std::uint8_t>(std::lround(255 * (1 - std::clamp(s, 0.0f, 1.0f))));
        }
    return out;
}

host::RgbImage rgb_of(const GreyImage& image) {
    host::RgbImage rgb{image.width, image.height, {}};
    rgb.rgb.reserve(image.grey.size() * 3);
    for (std::uint8_t g : image.grey)
        rgb.rgb.insert(rgb.rgb.end(), {g, g, g});
    return rgb;
}

void ReadingTally::add(std::u32string_view truth_text, std::u32string_view read_text) {
    std::u32string truth, read;
    for (char32_t c : truth_text)
        if (c != U' ') truth += c;
    for (char32_t c : read_text)
        if (c != U' ' && c != U'\t' && c != U'\n' && c != U'\r' && c != U'\f') read += c;
    // Edit distance with the whole table kept, to walk back the alignment.
    const std::size_t n = truth.size(), m = read.size();
    // at(i, j) is the least number of edits between the first i true syllables and the first j
    // read ones. The table takes (n + 1) * (m + 1) entries, so memory grows with the product of
    // the two lengths.
    std::vector<std::uint32_t> d((n + 1) * (m + 1));
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return d[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i)
        at(i, 0) = static_cast<std::uint32_t>(i);
    for (std::size_t j = 0; j <= m; ++j)
        at(0, j) = static_cast<std::uint32_t>(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                                 at(i - 1, j - 1) + (truth[i - 1] != read[j - 1])});
    syllables += static_cast<std::int64_t>(n);
    errors += at(n, m);
    for (char32_t c : truth)
        ++seen[c];
    // Walks from the end back to the start, preferring the diagonal when several steps explain the
    // cost. For 가나다 read as 가다, 다 matches, 나 is recorded as read as nothing, and 가 matches. Once i
    // is 0, whatever was read before is insertions, already counted in errors. At j = 0 the
    // deletion branch always holds, so j never drops below 0.
    for (std::size_t i = n, j = m; i > 0;) {
        if (j > 0 && at(i, j) == at(i - 1, j - 1) + (truth[i - 1] != read[j - 1])) {
            if (truth[i - 1] != read[j - 1]) {
                ++misread[truth[i - 1]];
                ++read_as[{truth[i - 1], read[j - 1]}];
            }
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j) + 1) {
            ++misread[truth[i - 1]];
            ++read_as[{truth[i - 1], 0}];
            --i;
        } else {
            --j; // an insertion: no true syllable to blame
        }
    }
}

// Sums counts rather than rates, so the merged error_rate weighs each text by its syllables.
void ReadingTally::add(const ReadingTally& other) {
    syllables += other.syllables;
    errors += other.errors;
    for (const auto& [c, k] : other.seen)
        seen[c] += k;
    for (const auto& [c, k] : other.misread)
        misread[c] += k;
    for (const auto& [c, k] : other.read_as)
        read_as[c] += k;
}

std::vector<std::string> split_pages(std::string_view output, std::size_t pages) {
    std::vector<std::string> out;
    // An empty page still takes its place, so later texts stay with their own images. Text beyond
    // the last expected page is ignored.
    for (std::size_t begin = 0; out.size() < pages;) {
        const std::size_t end = output.find('\f', begin);
        if (end == std::string_view::npos) {
            out.emplace_back(output.substr(std::min(begin, output.size())));
            break;
        }
        out.emplace_back(output.substr(begin, end - begin));
        begin = end + 1;
    }
    // Output that ends early is filled up with empty texts, so the caller can index every page it
    // asked for.
    out.resize(pages);
    return out;
}

std::optional<std::vector<std::u32string>>
read_with_tesseract(std::size_t count, const std::function<GreyImage(std::size_t)>& image,
                    const std::filesystem::path& work, int jobs, std::string& error) {
    std::vector<std::u32string> read(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex error_lock;
    // Only the first failure sets error; later ones from other workers are dropped.
    auto fail = [&](const std::string& why) {
        const std::lock_guard<std::mutex> lock(error_lock);
        if (!failed.exchange(true)) error = why;
    };
    auto worker = [&](int id) {
        // Each worker has a folder of its own, because the file names inside are the same for all
        // of them.
        const std::filesystem::path folder = work / ("job" + std::to_string(id));
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        while (!failed) {
            // Claims a batch no other worker can get. For 40 lines the batches start at 0, 16 and
            // 32, the last holding 8; a claim of 48 or more ends the worker.
            const std::size_t first = next.fetch_add(BATCH_LINES);
            if (first >= count) break;
            const std::size_t last = std::min(count, first + BATCH_LINES);
            std::string list;
            for (std::size_t k = first; k < last; ++k) {
                // Numbered within the batch, so the next batch overwrites these images instead of
                // adding to them.
                const std::filesystem::path png =
                    folder / ("line" + std::to_string(k - first) + ".png");
                if (!host::write_png(png, rgb_of(image(k)))) {
                    fail("cannot write " + png.string());
                    return;
                }
                list += png.string() + "\n";
            }
            const std::filesystem::path list_file = folder / "lines.txt";
            // The temporary stream is closed at the end of this statement, so the list is on disk
            // before tesseract opens it.
            std::ofstream(list_file, std::ios::binary) << list;
            const std::filesystem::path out = folder / "read.txt", err = folder / "errors.txt";
            // Given a text file of image paths, tesseract reads them in order as pages of one
            // output; mode 7 takes each image as a single line of text.
            const int status = run_program(
                {"tesseract", list_file.string(), "stdout", "--psm", "7", "-l", "kor"}, out, err);
            if (status != 0) {
                fail(status < 0
                         ? "cannot run tesseract (install tesseract-ocr and tesseract-ocr-kor)"
                         : "tesseract failed: " + read_text(err));
                return;
            }
            const std::vector<std::string> pages = split_pages(read_text(out), last - first);
            // No lock is needed: batches do not overlap, and read never changes size while the
            // workers run.
            for (std::size_t k = first; k < last; ++k)
                read[k] = decode_utf8(pages[k - first]);
        }
        // A worker that fails returns before this and leaves its folder in place.
        std::filesystem::remove_all(folder, ec);
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < std::max(1, jobs); ++id)
        threads.emplace_back(worker, id);
    // The workers refer to locals of this function, so all must finish before it returns, and
    // before failed and read are looked at.
    for (std::thread& t : threads)
        t.join();
    if (failed) return std::nullopt;
    return read;
}

} // namespace fontbuild
