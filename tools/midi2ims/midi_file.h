// Standard MIDI Files (formats 0 and 1): chunks, tracks, events.
//
//   "MThd" length(4, big-endian) format(2) tracks(2) division(2)
//   "MTrk" length(4) then events: delta time (variable length, at most 4
//   bytes of 7 bits, high bit = more), then a channel message (running status
//   allowed), F0/F7 length data (system exclusive), or FF type length data
//   (meta event). Other chunk types are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/common/result.h"

namespace midi2ims {

using host::Result;

struct MidiEvent {
    std::uint64_t tick = 0;  // absolute, in the file's ticks
    std::uint8_t status = 0; // 0x80..0xEF channel message, 0xF0/0xF7 system exclusive, 0xFF meta
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t meta_type = 0;
    std::vector<std::uint8_t> payload; // meta or system-exclusive bytes

    std::uint8_t kind() const { return status < 0xF0 ? status & 0xF0 : status; }
    std::uint8_t channel() const { return status & 0x0F; }
};

struct MidiTrack {
    std::vector<MidiEvent> events;
    std::uint64_t end_tick = 0; // the end-of-track event, or the last event
};

struct MidiFile {
    std::uint16_t format = 0;
    std::uint16_t declared_tracks = 0;
    // Ticks per quarter note, or with smpte_fps set, ticks per frame.
    std::uint16_t ticks_per_quarter = 0;
    std::uint8_t smpte_fps = 0;
    std::vector<MidiTrack> tracks;
    std::vector<std::string> warnings;
};

Result<MidiFile> parse_midi(std::span<const std::uint8_t> bytes);

} // namespace midi2ims
