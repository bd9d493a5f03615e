// VGM 1.51 files of an FM card's register writes: YM3812 writes (0x5A) for an
// OPL2, YMF262 port 0 and port 1 writes (0x5E, 0x5F) for an OPL3. Each write
// is placed at the 44100 Hz sample its machine time falls in, the waits in
// between written with 0x61 only; the data ends with 0x66 right after the
// last write. A GD3 tag follows: the title, the system ("IBM PC"), the chip
// (in the notes, as GD3 has no field for it) and the creator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/opl/opl_chip.h"

namespace host::talvo {

enum class VgmChip { none, ym3812, ymf262 };

inline constexpr std::uint32_t VGM_SAMPLE_HZ = 44100;
inline constexpr std::uint32_t YM3812_CLOCK_HZ = 3579545;
inline constexpr std::uint32_t YMF262_CLOCK_HZ = 14318180;
inline constexpr std::size_t VGM_HEADER_BYTES = 0x80;

// The 44100 Hz sample in which machine time t falls.
std::uint64_t vgm_sample_of(machine::Units t);

class VgmWriter {
public:
    explicit VgmWriter(VgmChip chip) : chip_(chip) {}

    // Appends the wait up to the write's sample, then the write.
    void add(const machine::OplRegisterWrite& write);
    // The GD3 tag's track title, UTF-8 (bytes that are not become U+FFFD).
    void set_title(std::string utf8) { title_ = std::move(utf8); }
    // Sample of the last write: the file's total length.
    std::uint64_t total_samples() const { return samples_; }
    // The whole file: header, commands, end of data, GD3 tag.
    std::vector<std::uint8_t> bytes() const;

private:
    void wait(std::uint64_t samples);

    VgmChip chip_;
    std::uint64_t samples_ = 0;
    std::vector<std::uint8_t> commands_;
    std::string title_;
};

// UTF-8 as UTF-16 code units; a byte that starts no valid sequence (or an
// overlong, surrogate or out-of-range one) becomes U+FFFD.
std::u16string utf16_of_utf8(const std::string& utf8);

} // namespace host::talvo
