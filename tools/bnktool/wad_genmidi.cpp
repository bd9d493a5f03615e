#include "tools/bnktool/wad_genmidi.h"

#include <array>
#include <cstring>

#include "host/common/le_bytes.h"
#include "tools/bnktool/gm_names.h"

namespace banktools {

namespace {

std::int32_t get32s(const std::uint8_t* p) { return static_cast<std::int32_t>(host::le::get_u32(p)); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Frequency factor of each MULT code, in halves.
constexpr std::array<std::uint8_t, 16> MULT_HALVES = {
    1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30, // codes 0..15
};

GenmidiVoice parse_voice(const std::uint8_t* v) {
    GenmidiVoice voice;
    Timbre& t = voice.timbre;
    t.modulator = operator_from_registers({v[0], static_cast<std::uint8_t>((v[4] & 0xC0) | (v[5] & 0x3F)), v[1], v[2], v[3]});
    t.carrier = operator_from_registers({v[7], static_cast<std::uint8_t>((v[11] & 0xC0) | (v[12] & 0x3F)), v[8], v[9], v[10]});
    t.modulator_wave = v[3] & 3;
    t.carrier_wave = v[10] & 3;
    set_feedback_connection(t.modulator, v[6]);
    voice.note_offset = static_cast<std::int16_t>(host::le::get_u16(v + 14));
    return voice;
}

} // namespace

Result<std::vector<std::uint8_t>> find_wad_lump(std::span<const std::uint8_t> wad, const std::string& name) {
    using R = Result<std::vector<std::uint8_t>>;
    if (wad.size() < 12 || !(std::memcmp(wad.data(), "IWAD", 4) == 0 || std::memcmp(wad.data(), "PWAD", 4) == 0))
        return R::failure("not a WAD file (no IWAD or PWAD signature)");
    std::int32_t count = get32s(wad.data() + 4);
    std::int32_t directory = get32s(wad.data() + 8);
    if (count < 0 || directory < 0 ||
        std::uint64_t(directory) + 16ull * std::uint64_t(count) > wad.size())
        return R::failure("WAD directory (" + std::to_string(count) + " lumps at offset " +
                          std::to_string(directory) + ") lies outside the file");
    for (std::int32_t i = count - 1; i >= 0; --i) {
        const std::uint8_t* e = wad.data() + directory + 16 * std::size_t(i);
        char lump_name[9] = {};
        std::memcpy(lump_name, e + 8, 8);
        std::string found(lump_name);
        for (char& c : found) c = upper(c);
        std::string wanted = name;
        for (char& c : wanted) c = upper(c);
        if (found != wanted) continue;
        std::int32_t offset = get32s(e);
        std::int32_t size = get32s(e + 4);
        if (offset < 0 || size < 0 || std::uint64_t(offset) + std::uint64_t(size) > wad.size())
            return R::failure("WAD lump " + name + " lies outside the file");
        return std::vector<std::uint8_t>(wad.begin() + offset, wad.begin() + offset + size);
    }
    return R::failure("the WAD has no " + name + " lump");
}

Result<std::vector<GenmidiInstrument>> parse_genmidi(std::span<const std::uint8_t> lump) {
    using R = Result<std::vector<GenmidiInstrument>>;
    if (lump.size() < 8 || std::memcmp(lump.data(), "#OPL_II#", 8) != 0)
        return R::failure("GENMIDI lump lacks its \"#OPL_II#\" signature");
    if (lump.size() < GENMIDI_SIZE)
        return R::failure("GENMIDI lump cut short (" + std::to_string(lump.size()) + " bytes, need " +
                          std::to_string(GENMIDI_SIZE) + ")");
    std::vector<GenmidiInstrument> out(GENMIDI_INSTRUMENTS);
    for (int i = 0; i < GENMIDI_INSTRUMENTS; ++i) {
        const std::uint8_t* r = lump.data() + 8 + 36 * std::size_t(i);
        GenmidiInstrument& in = out[std::size_t(i)];
        in.flags = host::le::get_u16(r);
        in.fixed_note = r[3];
        in.voices[0] = parse_voice(r + 4);
        in.voices[1] = parse_voice(r + 20);
        const char* title = reinterpret_cast<const char*>(lump.data() + 8 + 175 * 36 + 32 * std::size_t(i));
        in.title.assign(title, strnlen(title, 32));
    }
    return out;
}

std::optional<std::uint8_t> mult_octave(std::uint8_t mult, bool up) {
    unsigned want = up ? MULT_HALVES[mult & 15] * 2u : MULT_HALVES[mult & 15] / 2u;
    if (!up && MULT_HALVES[mult & 15] % 2 != 0) return std::nullopt;
    for (std::uint8_t code = 0; code < 16; ++code)
        if (MULT_HALVES[code] == want) return code;
    return std::nullopt;
}

GenmidiImport import_genmidi(const std::vector<GenmidiInstrument>& genmidi) {
    GenmidiImport result;
    int two_voice = 0;
    std::vector<std::string> raised, lowered, kept;
    for (std::size_t i = 0; i < genmidi.size(); ++i) {
        const GenmidiInstrument& g = genmidi[i];
        BankInstrument in;
        in.name = std::string(i < 128 ? gm_program_name(int(i)) : gm_percussion_name(int(i) - 128 + GM_FIRST_PERCUSSION_KEY));
        in.record.timbre = g.voices[0].timbre;
        if (g.two_voices()) ++two_voice;

        // Most of the bank's voices carry an offset of -12 and sound right
        // without it here; the other programs are moved to match them. The
        // percussion entries sound at their fixed note, which a bank cannot
        // hold, so their pitch is the converter's business.
        int offset = g.voices[0].note_offset;
        if (i < 128 && offset != -12) {
            int octaves = (offset % 12 == 0) ? (offset + 12) / 12 : 0;
            Timbre t = in.record.timbre;
            bool ok = offset % 12 == 0 && octaves >= -2 && octaves <= 2;
            for (int n = 0; ok && n < (octaves < 0 ? -octaves : octaves); ++n) {
                auto m = mult_octave(t.modulator.mult, octaves > 0);
                auto c = mult_octave(t.carrier.mult, octaves > 0);
                if (!m || !c) ok = false;
                else t.modulator.mult = *m, t.carrier.mult = *c;
            }
            if (ok) {
                in.record.timbre = t;
                (octaves > 0 ? raised : lowered).push_back(in.name);
            } else {
                kept.push_back(in.name + " (" + std::to_string(offset) + ")");
            }
        }
        result.instruments.push_back(std::move(in));
    }
    auto join = [](const std::vector<std::string>& names) {
        std::string s;
        for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
        return s;
    };
    if (!raised.empty())
        result.notes.push_back(std::to_string(raised.size()) +
                               " instruments raised an octave for their note offset: " + join(raised));
    if (!lowered.empty())
        result.notes.push_back(std::to_string(lowered.size()) +
                               " instruments lowered an octave for their note offset: " + join(lowered));
    if (!kept.empty())
        result.notes.push_back("note offset left out (no matching frequency multiple): " + join(kept));
    if (genmidi.size() > 128)
        result.notes.push_back("percussion instruments keep their sound but not their fixed note");
    if (two_voice > 0)
        result.notes.push_back(std::to_string(two_voice) +
                               " two-voice instruments: only the first voice is imported");
    return result;
}

} // namespace banktools
