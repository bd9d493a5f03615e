// The IMS song file and the SongState, the player's one record of the
// loaded song: music data, header copy, instrument tables and the playback
// position that the sequencer and the timer work on.
#pragma once

#include <array>
#include <cstdint>

#include "platform/interrupts.h"

namespace player {

inline constexpr std::int32_t IMS_HEADER_BYTES = 71;
inline constexpr std::int32_t IMS_NAME_BYTES = 9;
inline constexpr std::int32_t INSTRUMENT_RECORD_BYTES = 30;

// Header fields the player interprets (offsets into the 71-byte header).
inline constexpr std::int32_t HEADER_TICKS_PER_BEAT = 36; // u8
inline constexpr std::int32_t HEADER_TOTAL_LENGTH = 38;   // 32-bit, compared as signed
inline constexpr std::int32_t HEADER_DATA_SIZE = 42;      // 32-bit, compared as signed
inline constexpr std::int32_t HEADER_SOUND_MODE = 58;     // u8: 0 melodic, else percussive
inline constexpr std::int32_t HEADER_BASIC_TEMPO = 60;    // u16, beats per minute

// load_song results.
inline constexpr int SONG_LOADED = 0;
inline constexpr int SONG_NOT_FOUND = 1; // the file cannot be opened
inline constexpr int SONG_DAMAGED = 2;   // no whole header, or a negative music data size
inline constexpr int SONG_NO_MEMORY = 3;

// One song instrument; the same 12-byte shape as a bank's name entry.
struct SongInstrument {
    std::uint16_t record_index; // not used for song instruments
    std::uint8_t found;         // 1 when the bank supplied it
    char name[IMS_NAME_BYTES];  // always zero-terminated within its 9 bytes
};
static_assert(sizeof(SongInstrument) == 12);

// A bank's 30-byte instrument record: 2 bytes the player ignores, then a Timbre.
using InstrumentRecord = std::array<std::uint8_t, INSTRUMENT_RECORD_BYTES>;
inline constexpr std::int32_t RECORD_TIMBRE_OFFSET = 2;

struct SongState {
    std::uint8_t* music_data = nullptr;
    std::array<std::uint8_t, IMS_HEADER_BYTES> header{};
    std::int32_t instrument_count = 0;
    std::int32_t found_count = 0;
    SongInstrument* instruments = nullptr;
    InstrumentRecord* timbres = nullptr;
    std::int32_t position = 0;
    std::int32_t elapsed_ticks = 0;
    std::uint32_t playing = 0;
    std::int32_t delay = 0;
    std::uint32_t running_status = 0;
    platform::FarPointer saved_timer_vector{};
    // Music bytes actually held: the header's size D, or fewer when the
    // file ends early. The sequencer never reads at or beyond it.
    std::int32_t music_size = 0;
};

// Header fields, little-endian.
std::uint8_t header_ticks_per_beat();
std::int32_t header_total_length();
std::int32_t header_data_size();
std::uint8_t header_sound_mode();
std::uint16_t header_basic_tempo();

// Reads the whole song into `song`; one of the SONG_ results.
int load_song(const char* path);
// Gives back the music data and both instrument tables.
void free_song();

} // namespace player
