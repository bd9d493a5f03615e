// TALVO's image.
#include "player/player_image.h"

namespace player {

PlayerImage player_image;

TalvoImage save_image() { return {fmdriver::driver_image, player_image}; }

void load_image(const TalvoImage& image) {
    fmdriver::driver_image = image.driver;
    player_image = image.player;
}

} // namespace player
