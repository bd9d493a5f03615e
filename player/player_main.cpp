// The player's main routine: messages, loading, the card, the timer, and the
// key that ends it all. Everything audible happens in the timer interrupt.
#include <cstdarg>
#include <cstdio>

#include "fmdriver/fmdriver.h"
#include "platform/dos.h"
#include "player/bank.h"
#include "player/player.h"
#include "player/player_image.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/timer.h"

namespace player {

namespace {

constexpr int MESSAGE_BYTES = 128;

// Formatted console output; the number of characters printed, which is
// also the exit code of the failure paths.
[[gnu::format(printf, 1, 2)]] int print(const char* format, ...) {
    char buffer[MESSAGE_BYTES];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return 0;
    if (length >= MESSAGE_BYTES) length = MESSAGE_BYTES - 1;
    platform::console_write(buffer, static_cast<std::size_t>(length));
    return length;
}

} // namespace

int talvo_main(int argc, char** argv) {
    print("\nAdLib Kestrune IMS Player\n\n");
    if (argc != 3) return print("Usage : TALVO [IMS filename] [BNK filename]\n");

    switch (load_song(argv[1])) {
    case SONG_LOADED: break;
    case SONG_NOT_FOUND: return print("Error : IMS file not found!\n");
    case SONG_DAMAGED: return print("Error : IMS file is damaged!\n");
    default: return print("Error : Not enough memory!\n");
    }
    if (load_bank(argv[2], song.instrument_count, &song.found_count, song.instruments,
                  song.timbres) != BANK_LOADED) {
        free_song();
        return print("Error : BNK file not found!\n");
    }

    print("AdLib I/O Port : %Xh", static_cast<unsigned>(fmdriver::fm_detect_card()));
    print("  Bank Info : %d/%d\n", static_cast<int>(song.found_count),
          static_cast<int>(song.instrument_count));

    timer_install();
    fmdriver::fm_init();
    fmdriver::fm_set_mode(header_sound_mode());
    song.playing = 1;
    arm_sequencer(FIRST_WAIT);

    // The key is only looked at, never read: DOS gets it after we end.
    while (!platform::console_input_status()) {
    }

    disarm_sequencer();
    fmdriver::fm_shutdown();
    free_song();
    timer_restore();
    return 0;
}

bool waiting_for_key() { return timer.armed == 1; }

void reset_program_image() {
    load_image(TalvoImage{});
    song_end_listener = nullptr;
    song_end_context = nullptr;
}

} // namespace player
