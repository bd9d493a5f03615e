#include "host/talvo/vgm_writer.h"

#include <algorithm>
#include <cstring>

#include "host/common/le_bytes.h"

namespace host::talvo {

namespace {

constexpr std::uint32_t VGM_VERSION_1_51 = 0x00000151;
constexpr std::uint8_t CMD_YM3812 = 0x5A;
constexpr std::uint8_t CMD_YMF262_PORT0 = 0x5E;
constexpr std::uint8_t CMD_YMF262_PORT1 = 0x5F;
constexpr std::uint8_t CMD_WAIT = 0x61; // followed by a 16-bit sample count
constexpr std::uint8_t CMD_END = 0x66;
constexpr std::uint64_t MAX_WAIT_SAMPLES = 0xFFFF;

using le::put_u32;

} // namespace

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

    // Header, field by field. Offsets held in the header count from their
    // own field; what is not written stays 0 (no other chips, no loop, no GD3).
    const auto size = static_cast<std::uint32_t>(out.size());
    const std::uint32_t header = VGM_HEADER_BYTES;
    std::memcpy(out.data(), "Vgm ", 4);                 // 0x00 ident
    put_u32(out, 0x04, size - 0x04);                    // 0x04 end-of-file offset
    put_u32(out, 0x08, VGM_VERSION_1_51);               // 0x08 version
                                                        // 0x0C SN76489, 0x10 YM2413, 0x14 GD3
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
