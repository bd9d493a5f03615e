// Register streams made to a plan for the FM engine's invariant tests: voices
// on every channel and four-operator pair in every connection, notes, the
// global mode bits flipped while they sound, and a render that applies each
// write before its sample, in the order given.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "machine/opl/opl_synth.h"

namespace oplgen {

struct Write {
    std::uint32_t sample; // applied before this sample is made
    std::uint8_t bank;
    std::uint8_t reg;
    std::uint8_t value;
};
using Stream = std::vector<Write>;

struct Stereo {
    std::vector<std::int32_t> left, right;
    friend bool operator==(const Stereo&, const Stereo&) = default;
};

// Operator register offsets of a bank's channels 0..8.
inline constexpr std::array<std::uint8_t, 9> MOD = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                    0x0A, 0x10, 0x11, 0x12};
inline constexpr std::array<std::uint8_t, 9> CAR = {0x03, 0x04, 0x05, 0x0B, 0x0C,
                                                    0x0D, 0x13, 0x14, 0x15};

// A small deterministic generator (xorshift), so a seed names a stream.
struct Rng {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

inline void put(Stream& s, std::uint32_t at, int bank, int reg, int value) {
    s.push_back({at, static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(reg),
                 static_cast<std::uint8_t>(value)});
}

// Channel 0..17 to its bank and its register index in that bank.
inline int bank_of(int channel) { return channel / 9; }
inline int index_of(int channel) { return channel % 9; }

// An audible, held voice on one channel: both operators sustained at moderate
// levels (18 busy channels stay clear of clipping), tremolo, vibrato, key
// scaling, waveforms and feedback from the seed. connection is C0 bit 0;
// outputs C0 bits 5..4.
inline void voice(Stream& s, std::uint32_t at, int channel, int connection, std::uint32_t seed,
                  int outputs = 0x30) {
    Rng r{seed * 2654435761u + 1};
    const int b = bank_of(channel), i = index_of(channel);
    for (int which = 0; which < 2; ++which) {
        const int off = which == 0 ? MOD[i] : CAR[i];
        const int mult = 1 + r.below(4);
        put(s, at, b, 0x20 + off, (r.below(2) << 7) | (r.below(2) << 6) | 0x20 | (r.below(2) << 4) | mult);
        // The modulator's level sets the depth of FM; as an output it is as quiet as the carrier.
        put(s, at, b, 0x40 + off, (r.below(4) << 6) | (0x18 + r.below(8)));
        put(s, at, b, 0x60 + off, (10 + r.below(6)) << 4 | (4 + r.below(8)));
        put(s, at, b, 0x80 + off, (1 + r.below(4)) << 4 | (3 + r.below(10)));
        put(s, at, b, 0xE0 + off, r.below(8));
    }
    put(s, at, b, 0xC0 + i, outputs | r.below(8) << 1 | connection);
}

// A note on a channel: F-number, block and key in A0 and B0.
inline void note(Stream& s, std::uint32_t at, int channel, int fnum, int block, bool key) {
    const int b = bank_of(channel), i = index_of(channel);
    put(s, at, b, 0xA0 + i, fnum & 0xFF);
    put(s, at, b, 0xB0 + i, (key ? 0x20 : 0) | block << 2 | (fnum >> 8 & 3));
}

// Writes of both streams by sample, a's before b's within a sample.
inline Stream merged(const Stream& a, const Stream& b) {
    Stream out;
    out.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
               [](const Write& x, const Write& y) { return x.sample < y.sample; });
    return out;
}

inline void sort_by_sample(Stream& s) {
    std::stable_sort(s.begin(), s.end(),
                     [](const Write& x, const Write& y) { return x.sample < y.sample; });
}

// frames samples of the stream on a chip from power-on; the engine is asked
// for at most piece samples a call (0: as many as there are up to the next
// write).
inline Stereo render(const Stream& stream, std::size_t frames,
                     machine::OplKind kind = machine::OplKind::opl3, std::size_t piece = 0) {
    machine::OplSynth synth(kind);
    Stereo out;
    std::vector<std::int16_t> buffer;
    std::size_t w = 0;
    std::size_t done = 0;
    while (done < frames) {
        while (w < stream.size() && stream[w].sample <= done) {
            synth.write(stream[w].bank, stream[w].reg, stream[w].value);
            ++w;
        }
        std::size_t n = frames - done;
        if (w < stream.size()) n = std::min<std::size_t>(n, stream[w].sample - done);
        if (piece) n = std::min(n, piece);
        buffer.resize(2 * n);
        synth.generate(buffer.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            out.left.push_back(buffer[2 * i]);
            out.right.push_back(buffer[2 * i + 1]);
        }
        done += n;
    }
    return out;
}

} // namespace oplgen
