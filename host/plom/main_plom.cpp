// plom: the viewer in a window.
#include <clocale>

#include "host/plom/window.h"

int main(int argc, char** argv) {
    // The user's character set for Xlib, which otherwise sends a title
    // beyond ASCII (the dash, Hangul file names) as Latin-1 bytes alone,
    // shown garbled by the window manager.
    std::setlocale(LC_CTYPE, "");
    return host::plom::window_main(argc, argv);
}
