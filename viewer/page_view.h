// The page view: the title bar with the title, the file name and the status
// field (top line / line count), and the page of 28 rows from the line store.
// A page redraw can be cut short by a waiting key, except on the first and
// the last page.
#pragma once

#include <cstdint>

namespace viewer {

// The title in Johab: seven Hangul syllables and two spaces, 128 pixels.
inline constexpr char TITLE_TEXT[] = "\xD0\x65\x8B\x69"                 // han geul
                                     " \xC9\x42\xAF\x61\xCB\x61"        // tek seu teu
                                     " \xA7\x41\xB4\xE1";               // byu eo
static_assert(sizeof(TITLE_TEXT) == 17, "16 bytes and the terminator");

// Layout, in pixels.
inline constexpr std::int16_t PAGE_TOP = 32;      // y of page row 0
inline constexpr std::int16_t ROW_HEIGHT = 16;
inline constexpr std::int16_t SCREEN_WIDTH = 640;
inline constexpr std::int16_t FILE_NAME_X = 455;
inline constexpr std::int16_t FILE_NAME_Y = 8;

struct PageViewState {
    // 1 from the start of a page redraw until all 28 rows are drawn; stays 1
    // when the redraw is cut short.
    std::uint16_t redraw_pending = 0;
};

// Clears opaque_text; the title bar, title box and title, the file-name
// field and the status field frame.
void draw_frame();
// The name's part after its last backslash, upper-cased in place.
void draw_file_name(char* name);
// The page area in the background colour of colour_attr.
void clear_page_area();
// The status field and the 28 rows; with interruptible 1, returns after the
// row at which a key is found waiting (not on the first or the last page).
void draw_page(std::uint16_t interruptible);

} // namespace viewer
