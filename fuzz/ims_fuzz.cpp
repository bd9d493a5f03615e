// midi2ims --dump's reader: the IMS file and the event decoder that reads
// the music data as the player does.
#include "fuzz/fuzz_input.h"
#include "tools/midi2ims/ims_file.h"

using namespace midi2ims;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto song = read_ims(fuzz::Bytes(data, size));
    if (!song.ok()) return 0;
    decode_music(song.value().music);
    return 0;
}
