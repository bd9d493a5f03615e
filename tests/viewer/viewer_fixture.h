// A PC running the viewer: the screen library's fixture (C:\PLOM with the
// random-bit fonts, C:\WORK the current directory) with text files, a key
// script fed into the BIOS buffer whenever the program waits for a key, a
// log of its keyboard calls, and an independent picture of what ASCII text
// must look like in the fixture's English font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/hangul/hangul_fixture.h"
#include "viewer/page_view.h"
#include "viewer/settings.h"
#include "viewer/text_store.h"
#include "viewer/viewer.h"
#include "viewer/viewer_image.h"

namespace viewer_test {

// BIOS keystroke words (scan code << 8 | character).
inline constexpr std::uint16_t ESC = 0x011B;
inline constexpr std::uint16_t UP = 0x4800;
inline constexpr std::uint16_t DOWN = 0x5000;
inline constexpr std::uint16_t PGUP = 0x4900;
inline constexpr std::uint16_t PGDN = 0x5100;
inline constexpr std::uint16_t CTRL_PGUP = 0x8400;
inline constexpr std::uint16_t CTRL_PGDN = 0x7600;
inline constexpr std::uint16_t GREY_UP = 0x48E0;
inline constexpr std::uint16_t GREY_DOWN = 0x50E0;
inline constexpr std::uint16_t GREY_PGDN = 0x51E0;
inline constexpr std::uint16_t GREY_CTRL_PGUP = 0x84E0;
inline constexpr std::uint16_t F5 = 0x3F00;
inline constexpr std::uint16_t F6 = 0x4000;
inline constexpr std::uint16_t ALT_S = 0x1F00;
inline constexpr std::uint16_t KEY_X = 0x2D78; // no effect in the viewer

using Burst = std::vector<std::uint16_t>;
using Screen = std::vector<std::uint8_t>; // 640 x 480 colours

struct ConsolePiece {
    std::string text;
    std::uint8_t attribute;
};

class ViewerFixture : public hangul_test::HangulFixture {
protected:
    ViewerFixture() {
        pc.runner.set_turn_hook([this](machine::HostTurn turn, machine::Units) {
            if (turn == machine::HostTurn::key_wait) on_wait();
        });
        machine.set_interrupt_service(0x16, &keyboard_log_);
        pc.runner.set_console([this](const char* bytes, std::size_t size, std::uint8_t attribute) {
            console.push_back({std::string(bytes, size), attribute});
        });
        viewer::reset_program_image();
    }
    ~ViewerFixture() override { viewer::reset_program_image(); }

    // --- the program ------------------------------------------------------
    // plom_main with argument 0 "C:\PLOM\PLOM.EXE" and these arguments, from
    // a fresh program image; one burst is typed at each wait for a key.
    int run(const std::vector<std::string>& args, std::vector<Burst> bursts = {}) {
        bursts_ = std::move(bursts);
        next_burst_ = 0;
        waits.clear();
        log.clear();
        pc.runner.set_arguments(args);
        return pc.run();
    }

    // A text file in C:\WORK from lines joined by CR LF.
    std::string write_text(const std::string& name, const std::vector<std::string>& lines) {
        std::string bytes;
        for (const auto& line : lines) bytes += line + "\r\n";
        write_bytes(current_dir / name, bytes);
        return "C:\\WORK\\" + name;
    }
    static void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
        write_file(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // n lines of printable ASCII of varied lengths (0-80), line i starting
    // with its number so every page differs.
    static std::vector<std::string> numbered_lines(int n) {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            std::string line = std::to_string(i) + ":";
            const int length = (i * 37) % 81;
            for (int k = static_cast<int>(line.size()); k < length; ++k)
                line += static_cast<char>(0x21 + (i * 7 + k * 13) % 94);
            if (i % 9 == 4) line.clear(); // an empty line now and then
            lines.push_back(line.substr(0, 80));
        }
        return lines;
    }

    // --- what the program did ---------------------------------------------
    // The keyboard calls: "P" a keystroke check, "R" a read; runs of checks
    // are counted, e.g. "P28 R P1 R".
    std::string log_text() const {
        std::string s;
        std::size_t i = 0;
        while (i < log.size()) {
            if (!s.empty()) s += ' ';
            if (log[i] == 'R') {
                s += 'R';
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < log.size() && log[j] == 'P') ++j;
            s += 'P';
            s += std::to_string(j - i);
            i = j;
        }
        return s;
    }
    std::string console_text() { return machine.dos().console_text(); }

    // --- expected pictures -------------------------------------------------
    // Pixel of ASCII text drawn opaquely at (x0, y0) in the fixture's font.
    std::uint8_t text_pixel(const std::string& text, int x0, int y0, int x, int y,
                            std::uint8_t fg, std::uint8_t bg) const {
        const int column = (x - x0) / 8;
        const auto c = static_cast<std::uint8_t>(text[static_cast<std::size_t>(column)]);
        const std::uint8_t bits = eng_fnt[16 * c + static_cast<std::size_t>(y - y0)];
        return (bits >> (7 - (x - x0) % 8)) & 1 ? fg : bg;
    }
    // Page row of a line in the colour attribute: its glyphs opaque, the
    // rest of the row background.
    std::uint8_t row_pixel(const std::string& line, int x, int row_y, std::uint8_t attr) const {
        const auto fg = static_cast<std::uint8_t>(attr & 0x0F);
        const auto bg = static_cast<std::uint8_t>(attr >> 4);
        if (x >= 8 * static_cast<int>(line.size())) return bg;
        return text_pixel(line, 0, 0, x, row_y, fg, bg);
    }
    // The whole page area (rows 32-479) with the lines from top on.
    Screen expected_page(const std::vector<std::string>& lines, int top,
                         std::uint8_t attr) const {
        Screen page(640 * 448);
        for (int y = 0; y < 448; ++y) {
            const int line = top + y / 16;
            for (int x = 0; x < 640; ++x)
                page[y * 640 + x] = line < static_cast<int>(lines.size())
                                        ? row_pixel(lines[line], x, y % 16, attr)
                                        : static_cast<std::uint8_t>(attr >> 4);
        }
        return page;
    }
    static Screen page_of(const Screen& screen) {
        return Screen(screen.begin() + 32 * 640, screen.end());
    }
    // Pixels of the box that differ between two screens.
    static int differing(const Screen& a, const Screen& b, int x, int y, int w, int h) {
        int n = 0;
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) n += a[r * 640 + c] != b[r * 640 + c];
        return n;
    }
    // The status field's text "TTT/CCC" as drawn: white digits and a yellow
    // separator on black.
    std::uint8_t status_pixel(int top, int count, int x, int y) const {
        char text[16];
        std::snprintf(text, sizeof text, "%03d", x < 595 ? top : count);
        if (x >= 595 && x < 603) return text_pixel("/", 595, 8, x, y, 14, 0);
        return text_pixel(text, x < 595 ? 568 : 603, 8, x, y, 15, 0);
    }
    int status_mismatches(const Screen& screen, int top, int count) const {
        int n = 0;
        for (int y = 8; y < 24; ++y)
            for (int x = 568; x < 627; ++x)
                if (x < 592 || x >= 595) n += screen[y * 640 + x] != status_pixel(top, count, x, y);
        return n;
    }

    // The screen at every wait for a key, in order.
    std::vector<Screen> waits;
    // 'P' check, 'R' read, in order.
    std::string log;
    // Console output with the attribute in force.
    std::vector<ConsolePiece> console;
    // Screens taken at chosen keystroke checks (1-based numbers).
    std::vector<std::size_t> snapshot_checks;
    std::vector<Screen> check_snapshots;

private:
    void on_wait() {
        waits.push_back(vga.screen_pixels());
        if (next_burst_ < bursts_.size())
            for (std::uint16_t k : bursts_[next_burst_++]) keyboard.push_keystroke(k);
    }

    class KeyboardLog final : public machine::InterruptService {
    public:
        explicit KeyboardLog(ViewerFixture& f) : f_(f) {}
        void call(machine::Registers& regs) override {
            const std::uint8_t function = regs.ax >> 8;
            if (function == 0x11) {
                f_.log += 'P';
                const std::size_t n = static_cast<std::size_t>(
                    std::count(f_.log.begin(), f_.log.end(), 'P'));
                if (std::find(f_.snapshot_checks.begin(), f_.snapshot_checks.end(), n) !=
                    f_.snapshot_checks.end())
                    f_.check_snapshots.push_back(f_.vga.screen_pixels());
            } else if (function == 0x10) {
                f_.log += 'R';
            }
            f_.keyboard.call(regs);
        }

    private:
        ViewerFixture& f_;
    };

    KeyboardLog keyboard_log_{*this};
    std::vector<Burst> bursts_;
    std::size_t next_burst_ = 0;
};

} // namespace viewer_test
