// midi2ims: the Standard MIDI File reader and the conversion, without a bank
// and with a small one. A converted song must be one the tool reads back
// and the player's decoder runs through.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/midi2ims/ims_file.h"
#include "tools/midi2ims/midi_file.h"
#include "tools/midi2ims/midi_to_ims.h"

using namespace midi2ims;

namespace {

// A few GM names, so that some programs are found and others fall back.
const banktools::BnkFile& small_bank() {
    static const banktools::BnkFile bank = [] {
        std::vector<banktools::BankInstrument> instruments;
        for (const char* name : {"PIANO1", "ACBASS", "FLUTE", "STRINGS1", "BASSDRUM", "SNARE"})
            instruments.push_back({name, {}});
        auto bytes = banktools::write_bnk(instruments);
        if (!bytes.ok()) std::abort();
        auto read = banktools::read_bnk(bytes.value());
        if (!read.ok()) std::abort();
        return read.value();
    }();
    return bank;
}

void convert_and_check(const MidiFile& midi, const ConvertOptions& options,
                       const banktools::BnkFile* bank) {
    auto converted = convert_midi(midi, options, bank);
    if (!converted.ok()) return;
    auto bytes = write_ims(converted.value().song);
    if (!bytes.ok()) return;
    auto back = read_ims(bytes.value());
    if (!back.ok() || !decode_music(back.value().music).ok()) {
        std::fprintf(stderr, "midi: the converted song does not read back: %s\n",
                     back.ok() ? "music data" : back.error().c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto midi = parse_midi(fuzz::Bytes(data, size));
    if (!midi.ok()) return 0;
    convert_and_check(midi.value(), ConvertOptions{}, nullptr);

    ConvertOptions options;
    options.mode = SoundMode::percussive;
    options.opl3 = true;
    options.transpose = -12;
    options.ticks_per_beat = 24;
    options.basic_tempo = 90;
    options.program_names[0] = "FLUTE";
    convert_and_check(midi.value(), options, &small_bank());
    return 0;
}
