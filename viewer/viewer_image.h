// PLOM's image: the viewer's records (its state, the line store, the page
// view) and the Hangul library's, gathered in one value. A fresh PlomImage
// is the program as the loader leaves it; saving and loading it copy the
// whole program, which is what a reset is.
#pragma once

#include "hangul/hangul_image.h"
#include "viewer/page_view.h"
#include "viewer/text_store.h"
#include "viewer/viewer.h"

namespace viewer {

// The viewer's own records.
struct ViewerImage {
    ViewerState viewer_state;
    TextStoreState text_store;
    PageViewState page_view;
};

extern ViewerImage viewer_image;

// The modules' names for their records, resolved at compile time.
inline constexpr ViewerState& viewer_state = viewer_image.viewer_state;
inline constexpr TextStoreState& text_store = viewer_image.text_store;
inline constexpr PageViewState& page_view = viewer_image.page_view;

// The whole program.
struct PlomImage {
    hangul::HangulImage hangul;
    ViewerImage viewer;
};

// The program's records as they stand, as one value.
PlomImage save_image();
// Every record of the program from the value; nothing is freed or touched
// on the machine.
void load_image(const PlomImage& image);

} // namespace viewer
