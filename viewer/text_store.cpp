// The text store: reads the file line by line into fixed slots. A line ends
// at LF; a CR or a 0 byte ends its visible part; longer lines are cut into
// pieces of 82 bytes, each counted as a line of its own.
#include "viewer/text_store.h"

#include "platform/dos.h"
#include "viewer/line_reader.h"
#include "viewer/viewer_image.h"

namespace viewer {

char* line_slot(std::int16_t i) {
    return text_store.line_store + static_cast<std::ptrdiff_t>(i) * LINE_SLOT_SIZE;
}

int load_text(const char* path) {
    text_store.line_count = 0;
    const int handle = platform::dos_open(path, platform::OpenMode::read);
    if (handle < 0) return 1;
    LineReader reader;
    start_line_reader(reader, handle);
    for (std::int16_t i = 0; i < LINE_SLOTS; ++i) {
        char* slot = line_slot(i);
        if (read_line(reader, slot, LINE_SLOT_SIZE) == 0) break;
        slot[LINE_MAX_BYTES] = 0;
        for (char* p = slot; *p != 0; ++p) {
            if (*p == 0x0D || *p == 0x0A) {
                *p = 0;
                break;
            }
        }
        ++text_store.line_count;
    }
    platform::dos_close(handle);
    return 0;
}

} // namespace viewer
