#include "tools/midi2ims/ims_file.h"

#include <cstring>

#include "host/common/le_bytes.h"
#include "tools/bnktool/bnk_format.h"

namespace midi2ims {

namespace {

using host::le::append_u16;
using host::le::get_u16;
using host::le::get_u32;
using host::le::put_u16;
using host::le::put_u32;

// Data bytes of each event kind, by the high nibble of its status.
constexpr std::uint8_t data_bytes(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xB0:
    case 0xE0: return 2;
    default: return 1;
    }
}

} // namespace

void append_delay(std::vector<std::uint8_t>& out, std::uint32_t ticks) {
    while (ticks >= IMS_DELAY_EXTEND_TICKS) {
        out.push_back(IMS_DELAY_EXTEND);
        ticks -= IMS_DELAY_EXTEND_TICKS;
    }
    out.push_back(static_cast<std::uint8_t>(ticks));
}

Result<std::vector<std::uint8_t>> write_ims(const ImsSong& song) {
    using R = Result<std::vector<std::uint8_t>>;
    if (song.instruments.size() > 0xFFFF) return R::failure("more than 65535 instruments");
    for (const std::string& name : song.instruments)
        if (std::string why = banktools::check_instrument_name(name); !why.empty()) return R::failure(why);
    if (song.music.size() > 0x7FFFFFFF) return R::failure("music data too large");

    std::vector<std::uint8_t> out(IMS_HEADER_SIZE, 0);
    std::uint8_t* h = out.data();
    h[0] = 1;
    h[1] = 0;
    std::memcpy(h + 6, song.title.data(), std::min(song.title.size(), IMS_TITLE_SIZE - 1));
    h[36] = song.ticks_per_beat;
    h[37] = song.beats_per_measure;
    put_u32(h + 38, song.total_ticks);
    put_u32(h + 42, static_cast<std::uint32_t>(song.music.size()));
    put_u32(h + 46, song.event_count);
    h[58] = song.mode;
    h[59] = 1;
    put_u16(h + 60, song.basic_tempo);

    out.insert(out.end(), song.music.begin(), song.music.end());
    out.push_back(0);
    append_u16(out, static_cast<std::uint16_t>(song.instruments.size()));
    for (const std::string& name : song.instruments) {
        std::uint8_t entry[9] = {};
        std::memcpy(entry, name.data(), name.size());
        out.insert(out.end(), entry, entry + 9);
    }
    return out;
}

Result<ImsSong> read_ims(std::span<const std::uint8_t> bytes) {
    using R = Result<ImsSong>;
    if (bytes.size() < IMS_HEADER_SIZE)
        return R::failure("too short for an IMS header (" + std::to_string(bytes.size()) + " bytes, need 71)");
    const std::uint8_t* h = bytes.data();
    ImsSong song;
    const char* title = reinterpret_cast<const char*>(h + 6);
    song.title.assign(title, strnlen(title, IMS_TITLE_SIZE));
    song.ticks_per_beat = h[36];
    song.beats_per_measure = h[37];
    song.total_ticks = get_u32(h + 38);
    std::uint32_t size = get_u32(h + 42);
    song.event_count = get_u32(h + 46);
    song.mode = h[58];
    song.basic_tempo = get_u16(h + 60);
    if (static_cast<std::int32_t>(size) < 0 || size > bytes.size() - IMS_HEADER_SIZE)
        return R::failure("music data of " + std::to_string(size) + " bytes runs past the end of the file");
    song.music.assign(bytes.begin() + IMS_HEADER_SIZE, bytes.begin() + IMS_HEADER_SIZE + size);
    std::size_t pos = IMS_HEADER_SIZE + size + 1;
    if (pos + 2 > bytes.size()) return R::failure("the instrument count is missing after the music data");
    std::uint16_t count = get_u16(bytes.data() + pos);
    pos += 2;
    if (std::size_t{count} * 9 > bytes.size() - pos)
        return R::failure("the file ends inside its " + std::to_string(count) + " instrument names");
    for (std::uint16_t i = 0; i < count; ++i, pos += 9) {
        const char* name = reinterpret_cast<const char*>(bytes.data() + pos);
        std::size_t length = strnlen(name, 9);
        if (length == 9) return R::failure("instrument name " + std::to_string(i) + " has no zero byte");
        song.instruments.emplace_back(name, length);
    }
    return song;
}

Result<std::vector<ImsEvent>> decode_music(std::span<const std::uint8_t> music) {
    using R = Result<std::vector<ImsEvent>>;
    std::vector<ImsEvent> events;
    std::uint8_t running = 0;
    std::size_t pos = 0;
    auto past_end = [&](const char* what) {
        return R::failure(std::string(what) + " at byte " + std::to_string(pos) + " runs past the end of the music data");
    };
    while (pos < music.size()) {
        ImsEvent ev;
        ev.offset = pos;
        std::uint8_t b = music[pos];
        if (b == IMS_END_OF_SONG) {
            ev.status = b;
            events.push_back(ev);
            return events;
        }
        if (b == 0xF0) {
            ev.status = b;
            ++pos;
            if (pos + 2 <= music.size() && music[pos] == 0x7F && music[pos + 1] == 0x00) {
                if (pos + 5 > music.size()) return past_end("tempo event");
                ev.data.assign(music.begin() + pos, music.begin() + pos + 5);
                pos += 5;
            } else {
                while (pos < music.size() && music[pos] != 0xF7) ev.data.push_back(music[pos++]);
                if (pos == music.size()) return past_end("system-exclusive event");
                ev.data.push_back(music[pos++]);
            }
        } else {
            if (b >= 0x80) {
                running = b;
                ++pos;
            } else {
                ev.running = true;
            }
            ev.status = running;
            std::uint8_t kind = running & 0xF0;
            if (running < 0x80 || running >= 0xF0) {
                // Skipped up to the next byte of 0x80 or above; the delay
                // then starts one byte earlier unless that byte is F8.
                std::size_t start = pos;
                while (pos < music.size() && music[pos] < 0x80) ev.data.push_back(music[pos++]);
                if (pos == music.size()) return past_end("unrecognised event");
                if (music[pos] != IMS_DELAY_EXTEND) {
                    if (pos > start) ev.data.pop_back();
                    --pos;
                }
            } else {
                std::uint8_t need = data_bytes(kind);
                if (pos + need > music.size()) return past_end("event");
                for (std::uint8_t i = 0; i < need; ++i) ev.data.push_back(music[pos++] & 0x7F);
            }
        }
        for (;;) {
            if (pos >= music.size()) return past_end("delay");
            std::uint8_t d = music[pos++];
            if (d != IMS_DELAY_EXTEND) {
                ev.delay += d;
                break;
            }
            ev.delay += IMS_DELAY_EXTEND_TICKS;
        }
        events.push_back(std::move(ev));
    }
    return events;
}

} // namespace midi2ims
