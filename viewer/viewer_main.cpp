// The viewer's main routine: command line, start-up order, the key loop.
// Every failure ends the program with one console message.
#include <cstring>

#include "hangul/display.h"
#include "hangul/keyboard.h"
#include "hangul/symbols.h"
#include "platform/dos.h"
#include "viewer/page_view.h"
#include "viewer/settings.h"
#include "viewer/text_store.h"
#include "viewer/viewer.h"
#include "viewer/viewer_image.h"

namespace viewer {

namespace {

// Console attributes of the banner pieces (background black).
constexpr std::uint8_t YELLOW = 14;
constexpr std::uint8_t LIGHT_BLUE = 9;
constexpr std::uint8_t LIGHT_GREY = 7;
constexpr std::uint8_t LIGHT_CYAN = 11;
constexpr std::uint8_t WHITE = 15;

void banner_piece(std::uint8_t attribute, const char* text) {
    platform::console_set_attribute(attribute);
    platform::console_write(text);
}

void free_line_store() {
    platform::dos_free(text_store.line_store);
    text_store.line_store = nullptr;
}

// The message of each display_setup failure, by result code.
const char* setup_failure_message(int result) {
    switch (result) {
    case hangul::SETUP_NO_VGA: return "Not Found VGA Card";
    case hangul::SETUP_NO_MEMORY: return "Not Enough memory";
    case hangul::SETUP_NO_ENG_FONT: return "Can't load English font";
    default: return "Can't load Hangul font";
    }
}

// Moves the page or changes the colours; false for Esc.
bool apply_key(std::uint16_t key, std::int16_t& last_drawn_top) {
    std::uint8_t& colour_attr = viewer_state.colour_attr;
    std::int16_t& top_line = viewer_state.top_line;
    const std::int16_t& line_count = text_store.line_count;
    switch (key) {
    case KEY_ALT_S: save_settings(); break;
    case KEY_F5:
    case KEY_F6:
        if (key == KEY_F5)
            colour_attr = static_cast<std::uint8_t>(colour_attr + 0x10);
        else if ((colour_attr & 0x0F) == 0x0F)
            colour_attr = static_cast<std::uint8_t>(colour_attr - 15);
        else
            colour_attr = static_cast<std::uint8_t>(colour_attr + 1);
        // Drawn in full once, then once more interruptibly: the key loop
        // sees the top as moved.
        draw_page(0);
        last_drawn_top = static_cast<std::int16_t>(top_line - 1);
        break;
    case KEY_UP: top_line = static_cast<std::int16_t>(top_line - 1); break;
    case KEY_PGUP: top_line = static_cast<std::int16_t>(top_line - PAGE_STEP); break;
    case KEY_DOWN: top_line = static_cast<std::int16_t>(top_line + 1); break;
    case KEY_PGDN: top_line = static_cast<std::int16_t>(top_line + PAGE_STEP); break;
    case KEY_CTRL_PGDN: top_line = static_cast<std::int16_t>(line_count - PAGE_ROWS); break;
    case KEY_CTRL_PGUP: top_line = 0; break;
    case KEY_ESC: return false;
    default: break;
    }
    return true;
}

void key_loop() {
    std::int16_t& top_line = viewer_state.top_line;
    const std::int16_t& line_count = text_store.line_count;
    std::int16_t last_drawn_top = 0;
    draw_page(1);
    for (;;) {
        const std::uint16_t key = hangul::read_key();
        if (!apply_key(key, last_drawn_top)) return;
        if (top_line + PAGE_ROWS > line_count)
            top_line = static_cast<std::int16_t>(line_count - PAGE_ROWS);
        if (top_line < 0) top_line = 0;
        if (top_line != last_drawn_top) {
            last_drawn_top = top_line;
            draw_page(1);
        } else if (page_view.redraw_pending != 0) {
            draw_page(1);
        }
    }
}

} // namespace

void show_usage() {
    banner_piece(YELLOW, "\r\nPLOM 1.0 ");
    banner_piece(LIGHT_BLUE, "Tavilore   ");
    banner_piece(LIGHT_GREY, "Johab text on 640x480 VGA, ");
    banner_piece(LIGHT_CYAN, "every glyph from its own fonts\r\n");
    banner_piece(WHITE, "Usage : ");
    banner_piece(LIGHT_GREY, "PLOM.EXE [Text filename]\r\n");
}

int plom_main(int argc, char** argv) {
    if (argc != 2) {
        show_usage();
        return 1;
    }
    const int setup = hangul::display_setup("ENG.FNT", "HAN.FNT", MIN_MEMORY_KB);
    if (setup != hangul::SETUP_OK) {
        if (setup != hangul::SETUP_NO_VGA) hangul::display_shutdown();
        platform::console_write(setup_failure_message(setup));
        return 1;
    }
    hangul::load_symbol_font("SPECIAL.FNT");
    hangul::check_hanja_font("HANJA.FNT");

    text_store.line_store = static_cast<char*>(platform::dos_alloc(LINE_STORE_BYTES));
    if (text_store.line_store == nullptr) {
        hangul::display_shutdown();
        platform::console_write("Not Enough memory");
        return 1;
    }
    if (load_text(argv[1]) != 0) {
        free_line_store();
        hangul::display_shutdown();
        platform::console_write("TEXT File not found.");
        return 1;
    }
    std::strncpy(viewer_state.program_path, argv[0] ? argv[0] : "", PROGRAM_PATH_BYTES - 1);
    viewer_state.program_path[PROGRAM_PATH_BYTES - 1] = 0;

    // Zeroed, so that a first save without a file writes zeros behind byte 26.
    viewer_state.settings_record = static_cast<std::uint8_t*>(platform::dos_alloc(SETTINGS_BYTES));
    if (viewer_state.settings_record == nullptr) {
        free_line_store();
        hangul::display_shutdown();
        platform::console_write("Not Enough memory");
        return 1;
    }
    std::memset(viewer_state.settings_record, 0, SETTINGS_BYTES);
    load_settings();

    draw_frame();
    draw_file_name(argv[1]);
    clear_page_area();
    key_loop();

    free_line_store();
    platform::dos_free(viewer_state.settings_record);
    viewer_state.settings_record = nullptr;
    hangul::display_shutdown();
    return 0;
}

void reset_program_image() { load_image(PlomImage{}); }

} // namespace viewer
