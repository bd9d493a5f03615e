// The event sequencer.
//
// Every event is followed by its delay: zero or more DELAY_EXTEND bytes of
// 240 ticks each, then one byte added whole. Status bytes other than 0xF0
// and 0xFC become the running status; data bytes are masked to 7 bits.
//
// The music data is read only inside its bounds: an event that the end of
// the data cuts short is not executed and the song stops there; a delay cut
// short counts as far as it was read, and the next step finds the end.
#include "player/sequencer.h"

#include <array>
#include <limits>

#include "fmdriver/fmdriver.h"
#include "player/player_image.h"
#include "player/song.h"
#include "player/timer.h"

namespace player {

SongEndListener song_end_listener = nullptr;
void* song_end_context = nullptr;

namespace {

// Waits stay below the largest tick count, so the handler's count cannot overflow.
constexpr std::int32_t MAX_DELAY = std::numeric_limits<std::int32_t>::max() - 1;
constexpr std::int32_t MAX_ELAPSED = std::numeric_limits<std::int32_t>::max();

// Data bytes of the channel events, by the status byte's high nibble.
constexpr std::array<std::uint8_t, 7> CHANNEL_EVENT_DATA_BYTES{
    2, // 0x80 note off
    2, // 0x90 note on
    1, // 0xA0 volume
    2, // 0xB0 skipped
    1, // 0xC0 program change
    1, // 0xD0 skipped
    2, // 0xE0 pitch bend
};

constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t VOLUME = 0xA0;
constexpr std::uint8_t PROGRAM_CHANGE = 0xC0;
constexpr std::uint8_t PITCH_BEND = 0xE0;

constexpr std::uint8_t TEMPO_ID_1 = 0x7F;
constexpr std::uint8_t TEMPO_ID_2 = 0x00;
constexpr std::int32_t TEMPO_BODY_BYTES = 5; // 7F 00 I F terminator

std::int32_t add_ticks(std::int32_t total, std::int32_t ticks, std::int32_t limit) {
    return total > limit - ticks ? limit : total + ticks;
}

void stop_song() {
    song.playing = 0;
    if (song_end_listener) song_end_listener(song_end_context);
}

bool take(std::uint8_t& byte) {
    if (song.position < 0 || song.position >= song.music_size) return false;
    byte = song.music_data[song.position++];
    return true;
}

void select_instrument(std::uint32_t voice, std::uint8_t instrument) {
    if (instrument >= song.instrument_count || song.instruments[instrument].found != 1) return;
    fmdriver::fm_set_voice_timbre(voice, song.timbres[instrument].data() + RECORD_TIMBRE_OFFSET);
}

// Skips to the first byte of 0x80 or above; the delay starts at it if it is
// DELAY_EXTEND, else one byte earlier.
bool skip_unrecognised() {
    std::int32_t p = song.position;
    while (p < song.music_size && song.music_data[p] < 0x80) ++p;
    if (p >= song.music_size) return false;
    song.position = song.music_data[p] == DELAY_EXTEND ? p : p - 1;
    return true;
}

bool channel_event() {
    const std::uint32_t status = song.running_status;
    if (status < NOTE_OFF || status >= SYSTEM_EXCLUSIVE) return skip_unrecognised();
    const std::uint8_t kind = static_cast<std::uint8_t>(status & 0xF0);
    const std::uint32_t voice = status & 0x0F;
    std::array<std::uint8_t, 2> data{};
    for (std::uint8_t i = 0; i < CHANNEL_EVENT_DATA_BYTES[(kind >> 4) - 8]; ++i) {
        if (!take(data[i])) return false;
        data[i] &= 0x7F;
    }
    switch (kind) {
    case NOTE_OFF:
        fmdriver::fm_note_off(voice);
        if (data[1] != 0) {
            fmdriver::fm_set_voice_volume(voice, data[1]);
            fmdriver::fm_note_on(voice, data[0]);
        }
        break;
    case NOTE_ON:
        if (data[1] == 0) {
            fmdriver::fm_note_off(voice);
        } else {
            fmdriver::fm_set_voice_volume(voice, data[1]);
            fmdriver::fm_note_on(voice, data[0]);
        }
        break;
    case VOLUME: fmdriver::fm_set_voice_volume(voice, data[0]); break;
    case PROGRAM_CHANGE: select_instrument(voice, data[0]); break;
    case PITCH_BEND: fmdriver::fm_set_voice_pitch(voice, data[0] + 128u * data[1]); break;
    default: break; // 0xB0 and 0xD0: data skipped
    }
    return true;
}

// After the 0xF0: a tempo change (7F 00 I F and one more byte), or anything
// else up to and including the first 0xF7.
bool system_exclusive() {
    const std::uint8_t* data = song.music_data;
    std::int32_t p = song.position;
    if (song.music_size - p >= 2 && data[p] == TEMPO_ID_1 && data[p + 1] == TEMPO_ID_2) {
        if (song.music_size - p < TEMPO_BODY_BYTES) return false;
        set_tempo(data[p + 2], data[p + 3]);
        song.position = p + TEMPO_BODY_BYTES;
        return true;
    }
    while (p < song.music_size && data[p] != END_OF_SYSEX) ++p;
    if (p >= song.music_size) return false;
    song.position = p + 1;
    return true;
}

void read_delay() {
    std::uint8_t byte = 0;
    while (take(byte)) {
        if (byte != DELAY_EXTEND) {
            song.delay = add_ticks(song.delay, byte, MAX_DELAY);
            return;
        }
        song.delay = add_ticks(song.delay, DELAY_EXTEND_TICKS, MAX_DELAY);
    }
}

} // namespace

std::int32_t sequencer_step() {
    if (song.playing == 0) return 1;
    song.elapsed_ticks = add_ticks(song.elapsed_ticks, song.delay, MAX_ELAPSED);
    if (song.position >= song.music_size || song.elapsed_ticks >= header_total_length()) {
        stop_song();
        return 1;
    }
    song.delay = 0;

    const std::uint8_t byte = song.music_data[song.position];
    bool whole = true;
    if (byte == SYSTEM_EXCLUSIVE) {
        ++song.position;
        whole = system_exclusive();
    } else if (byte == END_OF_SONG) {
        stop_song();
        return 0;
    } else {
        if (byte >= 0x80) {
            song.running_status = byte;
            ++song.position;
        }
        whole = channel_event();
    }
    if (!whole) {
        song.position = song.music_size;
        stop_song();
        return 1;
    }

    read_delay();
    return song.delay;
}

} // namespace player
