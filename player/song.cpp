// The IMS song file.
//
//   offset      size    content
//   0           71      header (fields below)
//   71          D       music data
//   71 + D      1       skipped, whatever its value
//   72 + D      2       N, instrument count, u16
//   74 + D      9 x N   instrument names, zero-terminated, song order
//
//   header  36 u8 ticks per beat   38 i32 total length in ticks
//           42 i32 music size D    58 u8 sound mode   60 u16 basic tempo
//
// The loader holds only what the file really has: music data cut short by
// the end of the file is kept as far as it goes, and only whole names
// count. Everything is in memory before playback starts.
#include "player/song.h"

#include <algorithm>

#include "platform/dos.h"
#include "player/player_image.h"

namespace player {

namespace {

std::uint32_t header_u32(std::int32_t offset) {
    const auto& h = song.header;
    return static_cast<std::uint32_t>(h[offset]) | static_cast<std::uint32_t>(h[offset + 1]) << 8 |
           static_cast<std::uint32_t>(h[offset + 2]) << 16 |
           static_cast<std::uint32_t>(h[offset + 3]) << 24;
}

// Frees whatever load_song had taken when it gives up.
int abandon(int handle, int result) {
    platform::dos_close(handle);
    free_song();
    return result;
}

} // namespace

std::uint8_t header_ticks_per_beat() { return song.header[HEADER_TICKS_PER_BEAT]; }
std::int32_t header_total_length() {
    return static_cast<std::int32_t>(header_u32(HEADER_TOTAL_LENGTH));
}
std::int32_t header_data_size() { return static_cast<std::int32_t>(header_u32(HEADER_DATA_SIZE)); }
std::uint8_t header_sound_mode() { return song.header[HEADER_SOUND_MODE]; }
std::uint16_t header_basic_tempo() {
    return static_cast<std::uint16_t>(song.header[HEADER_BASIC_TEMPO] |
                                      song.header[HEADER_BASIC_TEMPO + 1] << 8);
}

int load_song(const char* path) {
    int handle = platform::dos_open(path, platform::OpenMode::read);
    if (handle < 0) return SONG_NOT_FOUND;

    if (platform::dos_read(handle, song.header.data(), IMS_HEADER_BYTES) != IMS_HEADER_BYTES)
        return abandon(handle, SONG_DAMAGED);
    const std::int32_t data_size = header_data_size();
    if (data_size < 0) return abandon(handle, SONG_DAMAGED);

    // The file's length bounds every allocation, whatever the header claims.
    const std::int32_t file_size = platform::dos_seek(handle, 0, 2);
    if (file_size < IMS_HEADER_BYTES || platform::dos_seek(handle, IMS_HEADER_BYTES, 0) < 0)
        return abandon(handle, SONG_DAMAGED);
    const std::int32_t music_held = std::min(data_size, file_size - IMS_HEADER_BYTES);

    song.music_data = static_cast<std::uint8_t*>(platform::dos_alloc(music_held));
    if (!song.music_data) return abandon(handle, SONG_NO_MEMORY);
    song.music_size = platform::dos_read(handle, song.music_data, music_held);

    // The count and the names follow the whole music data only.
    std::int32_t count = 0;
    if (song.music_size == data_size && platform::dos_seek(handle, 1, 1) >= 0) {
        std::uint8_t count_bytes[2] = {};
        if (platform::dos_read(handle, count_bytes, 2) == 2)
            count = count_bytes[0] | count_bytes[1] << 8;
        const std::int32_t names_start = IMS_HEADER_BYTES + data_size + 3;
        const std::int32_t names_present =
            file_size > names_start ? (file_size - names_start) / IMS_NAME_BYTES : 0;
        count = std::min(count, names_present);
    }

    song.instruments = static_cast<SongInstrument*>(
        platform::dos_alloc(static_cast<std::size_t>(count) * sizeof(SongInstrument)));
    song.timbres = static_cast<InstrumentRecord*>(
        platform::dos_alloc(static_cast<std::size_t>(count) * sizeof(InstrumentRecord)));
    if (!song.instruments || !song.timbres) return abandon(handle, SONG_NO_MEMORY);

    std::int32_t names_read = 0;
    for (; names_read < count; ++names_read) {
        SongInstrument& instrument = song.instruments[names_read];
        if (platform::dos_read(handle, instrument.name, IMS_NAME_BYTES) != IMS_NAME_BYTES) break;
        // A full nine-character name loses its last byte to the terminator.
        instrument.name[IMS_NAME_BYTES - 1] = '\0';
        instrument.record_index = 0;
        instrument.found = 0;
    }
    song.instrument_count = names_read;

    platform::dos_close(handle);
    return SONG_LOADED;
}

void free_song() {
    platform::dos_free(song.music_data);
    platform::dos_free(song.instruments);
    platform::dos_free(song.timbres);
    // Cleared so that nothing can reach freed memory.
    song.music_data = nullptr;
    song.instruments = nullptr;
    song.timbres = nullptr;
    song.music_size = 0;
    song.instrument_count = 0;
}

} // namespace player
