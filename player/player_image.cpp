// TALVO's image.
#include "player/player_image.h"

namespace player {

PlayerImage player_image;

TalvoImage save_image() { return {fmdriver::driver_image, player_image}; }

void load_image(const TalvoImage& image) {
    fmdriver::driver_image = image.driver;
    player_image = image.player;
}

namespace {

// Whether two runs loaded the same song: the same header, sizes and counts.
// The image's own pointers are never followed (the run that saved it may
// have given its memory back).
bool same_song(const SongState& a, const SongState& b) {
    return a.header == b.header && a.music_size == b.music_size &&
           a.instrument_count == b.instrument_count && a.found_count == b.found_count;
}

} // namespace

bool load_image_into_run(const TalvoImage& image) {
    const SongState& own = player_image.song;
    if (!same_song(own, image.player.song)) return false;
    std::uint8_t* music_data = own.music_data;
    SongInstrument* instruments = own.instruments;
    InstrumentRecord* timbres = own.timbres;
    load_image(image);
    song.music_data = music_data;
    song.instruments = instruments;
    song.timbres = timbres;
    return true;
}

} // namespace player
