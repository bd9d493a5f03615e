#include "host/talvo/vgm_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/common/le_bytes.h"
#include "host/common/utf8.h"

namespace host::talvo {

namespace {

constexpr std::uint32_t VGM_VERSION_1_51 = 0x00000151;
constexpr std::uint8_t CMD_YM3812 = 0x5A;
constexpr std::uint8_t CMD_YMF262_PORT0 = 0x5E;
constexpr std::uint8_t CMD_YMF262_PORT1 = 0x5F;
constexpr std::uint8_t CMD_WAIT = 0x61; // followed by a 16-bit sample count
constexpr std::uint8_t CMD_END = 0x66;
constexpr std::uint64_t MAX_WAIT_SAMPLES = 0xFFFF;
constexpr std::uint32_t GD3_VERSION_1_00 = 0x00000100;
constexpr char16_t REPLACEMENT = 0xFFFD;

constexpr char SYSTEM_NAME[] = "IBM PC";
constexpr char CREATOR[] = "talvo-render";

// The GD3 strings in their order, each UTF-16LE and zero-terminated:
// 0 track (English), 1 track (Japanese), 2 game, 3 game (Japanese),
// 4 system, 5 system (Japanese), 6 author, 7 author (Japanese),
// 8 release date, 9 who made the file, 10 notes.
constexpr int GD3_STRINGS = 11;
constexpr int GD3_TRACK = 0, GD3_SYSTEM = 4, GD3_CREATOR = 9, GD3_NOTES = 10;

const char* chip_note(VgmChip chip) {
    switch (chip) {
    case VgmChip::ym3812: return "YM3812 (OPL2)";
    case VgmChip::ymf262: return "YMF262 (OPL3)";
    case VgmChip::none: break;
    }
    return "";
}

std::vector<std::uint8_t> gd3_tag(const std::string& title, VgmChip chip) {
    std::array<std::u16string, GD3_STRINGS> strings;
    strings[GD3_TRACK] = utf16_of_utf8(title);
    strings[GD3_SYSTEM] = utf16_of_utf8(SYSTEM_NAME);
    strings[GD3_CREATOR] = utf16_of_utf8(CREATOR);
    strings[GD3_NOTES] = utf16_of_utf8(chip_note(chip));
    std::vector<std::uint8_t> data;
    for (const std::u16string& text : strings) {
        for (char16_t unit : text) le::append_u16(data, unit);
        le::append_u16(data, 0);
    }
    std::vector<std::uint8_t> tag = {'G', 'd', '3', ' '};            // 0 ident
    le::append_u32(tag, GD3_VERSION_1_00);                            // 4 version
    le::append_u32(tag, static_cast<std::uint32_t>(data.size()));     // 8 length of the strings
    tag.insert(tag.end(), data.begin(), data.end());                  // 12 the strings
    return tag;
}

using le::put_u32;

} // namespace

std::u16string utf16_of_utf8(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Step step = decode_utf8(utf8, i);
        if (step.kind != Utf8Step::Kind::character) {
            out.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        std::uint32_t code = step.code_point;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += step.length;
    }
    return out;
}

std::uint64_t vgm_sample_of(machine::Units t) {
    return t * VGM_SAMPLE_HZ / machine::PIT_INPUT_HZ;
}

void VgmWriter::wait(std::uint64_t samples) {
    while (samples > 0) {
        const std::uint64_t n = std::min(samples, MAX_WAIT_SAMPLES);
        commands_.push_back(CMD_WAIT);
        le::append_u16(commands_, static_cast<std::uint16_t>(n));
        samples -= n;
    }
}

void VgmWriter::add(const machine::OplRegisterWrite& write) {
    const std::uint64_t sample = vgm_sample_of(write.units);
    if (sample > samples_) {
        wait(sample - samples_);
        samples_ = sample;
    }
    std::uint8_t command = CMD_YM3812;
    if (chip_ == VgmChip::ymf262) command = write.bank == 0 ? CMD_YMF262_PORT0 : CMD_YMF262_PORT1;
    commands_.push_back(command);
    commands_.push_back(write.reg);
    commands_.push_back(write.value);
}

std::vector<std::uint8_t> VgmWriter::bytes() const {
    std::vector<std::uint8_t> out(VGM_HEADER_BYTES + commands_.size() + 1, 0);
    std::copy(commands_.begin(), commands_.end(), out.begin() + VGM_HEADER_BYTES);
    out.back() = CMD_END;
    const auto gd3_at = static_cast<std::uint32_t>(out.size());
    const std::vector<std::uint8_t> tag = gd3_tag(title_, chip_);
    out.insert(out.end(), tag.begin(), tag.end());

    // Header, field by field. Offsets held in the header count from their
    // own field; what is not written stays 0 (no other chips, no loop).
    const auto size = static_cast<std::uint32_t>(out.size());
    const std::uint32_t header = VGM_HEADER_BYTES;
    std::memcpy(out.data(), "Vgm ", 4);                 // 0x00 ident
    put_u32(out, 0x04, size - 0x04);                    // 0x04 end-of-file offset
    put_u32(out, 0x08, VGM_VERSION_1_51);               // 0x08 version
                                                        // 0x0C SN76489, 0x10 YM2413
    put_u32(out, 0x14, gd3_at - 0x14);                  // 0x14 GD3 offset
    put_u32(out, 0x18, static_cast<std::uint32_t>(samples_)); // 0x18 total samples
                                                        // 0x1C loop offset .. 0x30 YM2151
    put_u32(out, 0x34, header - 0x34);                  // 0x34 data offset
                                                        // 0x38 Sega PCM .. 0x4C YM2610
    put_u32(out, 0x50, chip_ == VgmChip::ym3812 ? YM3812_CLOCK_HZ : 0); // 0x50 YM3812 clock
                                                        // 0x54 YM3526, 0x58 Y8950
    put_u32(out, 0x5C, chip_ == VgmChip::ymf262 ? YMF262_CLOCK_HZ : 0); // 0x5C YMF262 clock
                                                        // 0x60 YMF278B .. 0x7F loop modifier
    return out;
}

} // namespace host::talvo
