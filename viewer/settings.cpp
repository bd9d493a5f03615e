// The settings file: read once at start-up, written on every Alt+S. Neither
// reports anything; a missing or unreadable file means the default colour.
#include "viewer/settings.h"

#include <cstring>

#include "platform/dos.h"
#include "viewer/viewer.h"
#include "viewer/viewer_image.h"

namespace viewer {

static_assert(sizeof(SETTINGS_SIGNATURE) == 25, "24 characters and the terminator");

void build_settings_path(char* path) {
    std::strncpy(path, viewer_state.program_path, PROGRAM_PATH_BYTES);
    path[PROGRAM_PATH_BYTES - 1] = 0;
    char* cut = std::strrchr(path, '\\');
    if (cut == nullptr) {
        std::strcpy(path, SETTINGS_FILE_NAME);
        return;
    }
    cut[0] = '\\';
    std::strcpy(cut + 1, SETTINGS_FILE_NAME);
}

void load_settings() {
    char path[SETTINGS_PATH_BYTES];
    build_settings_path(path);
    const int handle = platform::dos_open(path, platform::OpenMode::read);
    if (handle < 0) {
        viewer_state.colour_attr = DEFAULT_COLOUR;
        return;
    }
    const std::int32_t got =
        platform::dos_read(handle, viewer_state.settings_record, SETTINGS_BYTES);
    platform::dos_close(handle);
    // A file too short to hold byte 26 keeps the colour in force.
    if (got > SETTINGS_COLOUR_OFFSET)
        viewer_state.colour_attr = viewer_state.settings_record[SETTINGS_COLOUR_OFFSET];
}

void save_settings() {
    char path[SETTINGS_PATH_BYTES];
    build_settings_path(path);
    // Offsets 0-23 the signature, 24 the end-of-file byte, 25 its terminator.
    std::memcpy(viewer_state.settings_record, SETTINGS_SIGNATURE, 24);
    viewer_state.settings_record[24] = 0x1A;
    viewer_state.settings_record[25] = 0x00;
    viewer_state.settings_record[SETTINGS_COLOUR_OFFSET] = viewer_state.colour_attr;
    const int handle = platform::dos_open(path, platform::OpenMode::write);
    if (handle < 0) return;
    platform::dos_write(handle, viewer_state.settings_record, SETTINGS_BYTES);
    platform::dos_close(handle);
}

} // namespace viewer
