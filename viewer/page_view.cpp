// The page view. The frame is drawn once; the status field and the rows at
// every redraw. Rows are drawn straight from the line store.
#include "viewer/page_view.h"

#include <cstring>

#include "hangul/keyboard.h"
#include "hangul/planar.h"
#include "hangul/text.h"
#include "viewer/text_store.h"
#include "viewer/viewer.h"
#include "viewer/viewer_image.h"

namespace viewer {

namespace {

// Colours 0-15.
constexpr std::uint16_t BLACK = 0;
constexpr std::uint16_t LIGHT_GREY = 7;
constexpr std::uint16_t DARK_GREY = 8;
constexpr std::uint16_t YELLOW = 14;
constexpr std::uint16_t WHITE = 15;

std::uint8_t background() { return static_cast<std::uint8_t>(viewer_state.colour_attr / 16); }

} // namespace

void draw_frame() {
    hangul::drawing.opaque_text = 0;
    hangul::panel_box(0, 0, 640, 32, LIGHT_GREY, WHITE, BLACK); // raised title bar
    hangul::panel_box(3, 3, 138, 24, DARK_GREY, LIGHT_GREY, BLACK);
    hangul::draw_string(10, 9, BLACK, TITLE_TEXT); // shadow, 2 pixels down and right
    hangul::draw_string(8, 7, WHITE, TITLE_TEXT);
    hangul::panel_box(450, 5, 107, 22, BLACK, DARK_GREY, WHITE); // sunken file-name field
    hangul::panel_box(564, 5, 70, 22, BLACK, DARK_GREY, WHITE);  // status field
}

void draw_file_name(char* name) {
    char* base = std::strrchr(name, '\\');
    base = base ? base + 1 : name;
    for (char* p = base; *p != 0; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 0x20);
    hangul::draw_format(FILE_NAME_X, FILE_NAME_Y, WHITE, "%s", base);
}

void clear_page_area() { hangul::fill_box(0, 33, 640, 448, background()); }

void draw_page(std::uint16_t interruptible) {
    hangul::drawing.opaque_text = 1;
    hangul::panel_box(564, 6, 70, 20, BLACK, DARK_GREY, WHITE);
    hangul::draw_format(568, 8, WHITE, "%03d", viewer_state.top_line);
    hangul::draw_string(595, 8, YELLOW, "/");
    hangul::draw_format(603, 8, WHITE, "%03d", text_store.line_count);

    page_view.redraw_pending = 1;
    for (std::int16_t i = 0; i < PAGE_ROWS; ++i) {
        const auto y = static_cast<std::int16_t>(PAGE_TOP + ROW_HEIGHT * i);
        const auto line = static_cast<std::int16_t>(viewer_state.top_line + i);
        if (line < text_store.line_count) {
            const std::uint16_t len = hangul::draw_window(0, y, viewer_state.colour_attr, 0,
                                                          LINE_MAX_BYTES, line_slot(line));
            // The fill also clears the same stretch of the next row, which
            // that row then draws over.
            const int w = 8 * len;
            if (w < SCREEN_WIDTH)
                hangul::fill_box(static_cast<std::int16_t>(w), y,
                                 static_cast<std::int16_t>(SCREEN_WIDTH - w), 32, background());
        } else {
            hangul::fill_box(0, y, SCREEN_WIDTH, ROW_HEIGHT, background());
        }
        const bool first_page = viewer_state.top_line == 0;
        const bool last_page = viewer_state.top_line + PAGE_ROWS == text_store.line_count;
        if (hangul::peek_key() != 0 && interruptible == 1 && !last_page && !first_page) return;
    }
    page_view.redraw_pending = 0;
}

} // namespace viewer
