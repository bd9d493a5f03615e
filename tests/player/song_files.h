// Tiny IMS and BNK files built byte by byte, for the player's tests and
// the front ends'.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/song.h"

namespace playertest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void append_name(Bytes& out, const std::string& name) {
    for (std::size_t i = 0; i < 9; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

// An IMS file; the size and count fields follow the contents unless set.
struct ImsFile {
    std::uint8_t ticks_per_beat = 48;
    std::int32_t total_length = 0x7FFFFFFF;
    std::uint8_t sound_mode = 0;
    std::uint16_t basic_tempo = 120;
    Bytes music;
    std::vector<std::string> names;
    std::optional<std::uint32_t> data_size_field;
    std::optional<std::uint16_t> count_field;
    std::uint8_t skipped_byte = 0;
    // The song's name (offset 6, 30 bytes), which only the front ends read.
    std::string title;

    Bytes bytes() const {
        Bytes out(71, 0);
        // Bytes the player keeps but never reads.
        for (std::size_t i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
        for (std::size_t i = 0; i < title.size() && i < 30; ++i)
            out[6 + i] = static_cast<std::uint8_t>(title[i]);
        out[36] = ticks_per_beat;
        put32(out, 38, static_cast<std::uint32_t>(total_length));
        put32(out, 42, data_size_field.value_or(static_cast<std::uint32_t>(music.size())));
        out[58] = sound_mode;
        put16(out, 60, basic_tempo);
        out.insert(out.end(), music.begin(), music.end());
        out.push_back(skipped_byte);
        Bytes count(2);
        put16(count, 0, count_field.value_or(static_cast<std::uint16_t>(names.size())));
        out.insert(out.end(), count.begin(), count.end());
        for (const auto& name : names) append_name(out, name);
        return out;
    }
};

// A 30-byte instrument record whose Timbre bytes tell it apart.
inline player::InstrumentRecord test_record(std::uint8_t seed) {
    player::InstrumentRecord r{};
    r[0] = 0xEE;
    r[1] = 0xEE;
    for (std::size_t i = 2; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>((seed + i) & 0x0F);
    return r;
}

struct BnkEntry {
    std::string name;
    std::uint16_t record_index;
};

// A BNK file: entries in file order, then the records they point at.
struct BnkFile {
    std::vector<BnkEntry> entries;
    std::vector<player::InstrumentRecord> records;
    std::optional<std::uint16_t> searched_field; // M; default all entries
    std::optional<std::uint32_t> name_list_field;
    std::optional<std::uint32_t> data_list_field;

    // Entries sorted with A-Z folded to lower case, record i for name i.
    static BnkFile sorted(const std::vector<std::string>& names) {
        BnkFile bank;
        for (std::size_t i = 0; i < names.size(); ++i) {
            bank.entries.push_back({names[i], static_cast<std::uint16_t>(i)});
            bank.records.push_back(test_record(static_cast<std::uint8_t>(i)));
        }
        auto folded = [](std::string s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
            return s;
        };
        std::sort(bank.entries.begin(), bank.entries.end(), [&](const auto& a, const auto& b) {
            std::string fa = folded(a.name), fb = folded(b.name);
            return std::lexicographical_compare(
                fa.begin(), fa.end(), fb.begin(), fb.end(),
                [](char x, char y) { return std::uint8_t(x) < std::uint8_t(y); });
        });
        return bank;
    }

    Bytes bytes() const {
        Bytes out(28, 0);
        const std::uint32_t name_list = 28;
        const auto data_list = static_cast<std::uint32_t>(name_list + 12 * entries.size());
        out[0] = 1; // version, not interpreted
        put16(out, 8, searched_field.value_or(static_cast<std::uint16_t>(entries.size())));
        put16(out, 10, static_cast<std::uint16_t>(entries.size()));
        put32(out, 12, name_list_field.value_or(name_list));
        put32(out, 16, data_list_field.value_or(data_list));
        for (const auto& e : entries) {
            out.push_back(static_cast<std::uint8_t>(e.record_index));
            out.push_back(static_cast<std::uint8_t>(e.record_index >> 8));
            out.push_back(1);
            append_name(out, e.name);
        }
        for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
        return out;
    }
};

} // namespace playertest
