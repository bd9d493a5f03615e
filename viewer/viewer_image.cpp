// PLOM's image.
#include "viewer/viewer_image.h"

namespace viewer {

ViewerImage viewer_image;

PlomImage save_image() { return {hangul::hangul_image, viewer_image}; }

void load_image(const PlomImage& image) {
    hangul::hangul_image = image.hangul;
    viewer_image = image.viewer;
}

} // namespace viewer
