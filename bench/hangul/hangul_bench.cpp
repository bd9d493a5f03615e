// Time to draw Hangul text rows with draw_window through the whole machine
// model (platform calls, port bus, VGA graphics controller and planes), as
// the page view draws them: opaque, 80 bytes a row, 28 rows a page.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "hangul/display.h"
#include "hangul/hangul_image.h"
#include "host/common/cli.h"
#include "hangul/planar.h"
#include "hangul/text.h"
#include "host/plom/plom_pc.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr char USAGE[] =
    "usage: hangul-bench\n"
    "Prints the host time to draw a row and a page of Hangul through the emulated\n"
    "VGA, opaque and transparent, with the screen hashes.\n";

constexpr int PAGE_ROWS = 28;
constexpr int ROW_BYTES = 80;
constexpr std::uint8_t PAGE_COLOUR = 0x1F; // white on blue

void write_random_file(const fs::path& path, std::size_t bytes, std::mt19937& random) {
    std::vector<char> data(bytes);
    for (auto& b : data) b = static_cast<char>(random() & 0xFF);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
}

// 40 different syllables, so every glyph takes its own component sets.
std::string hangul_row(int row) {
    std::string text;
    for (int i = 0; i < ROW_BYTES / 2; ++i) {
        int initial = 2 + (row + i) % 19, medial_index = (row * 7 + i) % 21;
        constexpr int MEDIAL_FIELDS[21] = {3,  4,  5,  6,  7,  10, 11, 12, 13, 14, 15,
                                           18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
        int final_ = (i % 3 == 0) ? 1 : 2 + (row + 3 * i) % 16;
        auto code = static_cast<std::uint16_t>(0x8000 | initial << 10 |
                                               MEDIAL_FIELDS[medial_index] << 5 | final_);
        text.push_back(static_cast<char>(code >> 8));
        text.push_back(static_cast<char>(code & 0xFF));
    }
    return text;
}

struct Timing {
    double best_us;
    double median_us;
};

// Host time of repeated draws: the best run shows the cost, the median how
// much a busy host adds.
template <typename Draw> Timing time_draws(int repeats, Draw draw) {
    std::vector<double> us;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        draw();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us.front(), us[us.size() / 2]};
}

// FNV-1a of the screen's colours: a change in the drawing shows as a new value.
std::uint32_t screen_hash(const machine::Vga& vga) {
    std::uint32_t h = 2166136261u;
    for (std::uint8_t c : vga.screen_pixels()) h = (h ^ c) * 16777619u;
    return h;
}

void print_line(const char* name, Timing row, Timing page) {
    std::printf("  %-11s  row %7.1f us (median %7.1f)   page %8.1f us (median %8.1f)\n", name,
                row.best_us, row.median_us, page.best_us, page.median_us);
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "hangul-bench", USAGE, stdout, stderr))
        return *code;
    fs::path dir = fs::temp_directory_path() / ("hangul-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 random(12345);
    write_random_file(dir / "ENG.FNT", hangul::ENG_FONT_BYTES, random);
    write_random_file(dir / "HAN.FNT", 11520, random);

    // PLOM's PC with the fonts in its program directory; the library is
    // called directly, as the viewer calls it.
    host::plom::RunOptions options;
    options.program_dirs = host::plom::single_program_dir(dir);
    host::plom::PlomPc pc(options);
    machine::Machine& m = pc.machine();
    machine::Vga& vga = pc.vga;
    platform::attach(&m);

    int result = hangul::display_setup("ENG.FNT", "HAN.FNT", 60);
    if (result != hangul::SETUP_OK) {
        std::fprintf(stderr, "display_setup failed: %d\n", result);
        return 1;
    }

    std::vector<std::string> rows;
    for (int r = 0; r < PAGE_ROWS; ++r) rows.push_back(hangul_row(r));

    auto draw_row = [&](int r) {
        hangul::draw_window(0, static_cast<std::int16_t>(32 + 16 * r), PAGE_COLOUR, 0, ROW_BYTES,
                            rows[r].c_str());
    };
    auto draw_page = [&] {
        for (int r = 0; r < PAGE_ROWS; ++r) draw_row(r);
    };

    constexpr int REPEATS = 200;
    hangul::drawing.opaque_text = 1; // as the page view draws
    machine::Units before = m.now();
    draw_page();
    machine::Units page_units = m.now() - before;
    const std::uint32_t opaque_hash = screen_hash(vga);
    Timing row_opaque = time_draws(REPEATS * 10, [&] { draw_row(0); });
    Timing page_opaque = time_draws(REPEATS, draw_page);
    hangul::drawing.opaque_text = 0;
    vga.set_mode(machine::VGA_MODE_640X480X16); // a cleared screen, so the hash shows the text
    Timing row_clear = time_draws(REPEATS * 10, [&] { draw_row(0); });
    Timing page_clear = time_draws(REPEATS, draw_page);
    const std::uint32_t clear_hash = screen_hash(vga);

    std::printf("hangul-bench: draw_window, 40 syllables (80 bytes) a row, %d rows a page\n",
                PAGE_ROWS);
    print_line("opaque", row_opaque, page_opaque);
    print_line("transparent", row_clear, page_clear);
    std::printf("  machine time of an opaque page: %llu units (port accesses)\n",
                static_cast<unsigned long long>(page_units));
    std::printf("  screen after the opaque page %08x, after the transparent runs %08x; "
                "machine time at the end %llu units\n",
                opaque_hash, clear_hash, static_cast<unsigned long long>(m.now()));

    hangul::display_shutdown();
    platform::attach(nullptr);
    fs::remove_all(dir);
    return 0;
}
