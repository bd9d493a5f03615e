// VGM files (1.51 to 1.72, plain or gzip-compressed) read for their OPL
// chips: YM3526, YM3812, Y8950 (one, or two in dual-chip mode) or YMF262. The
// command stream becomes a list of register writes at their VGM sample
// positions (44100 Hz), with the loop point, the end and the GD3 title.
// Other chips and commands are named in the refusal; a damaged file is
// refused with the offset where it goes wrong, except a file cut short: what
// is there plays, with a warning naming the offset (so does a bad GD3 tag).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::opl {

inline constexpr std::uint32_t VGM_SAMPLE_HZ = 44100;

// The Y8950 is a YM3526 with an ADPCM part, which is left out.
enum class VgmChip { ym3526, ym3812, ymf262, y8950 };

struct VgmWrite {
    std::uint64_t position; // VGM samples from the start
    std::uint8_t chip;      // 0, or 1 for the second chip of a pair
    std::uint8_t bank;      // YMF262 port 1 writes: 1
    std::uint8_t reg;
    std::uint8_t value;
};

struct VgmSong {
    VgmChip chip = VgmChip::ym3812;
    bool dual = false;          // two chips of the kind
    std::uint32_t clock_hz = 0; // the chip's input clock
    std::vector<VgmWrite> writes;
    std::uint64_t end_position = 0; // after the last wait
    // The loop: from this position to the end, starting at writes[loop_write].
    std::optional<std::uint64_t> loop_position;
    std::size_t loop_write = 0;
    std::string title; // GD3 track name (English, else Japanese), UTF-8
    std::string game;  // GD3 game name
    std::uint32_t version = 0; // BCD: 0x151 is 1.51
    // What the song lacks of the file, or what is odd about it: one line each.
    std::vector<std::string> warnings;
};

struct VgmResult {
    std::optional<VgmSong> song;
    std::string error;
};

// The chip's sample rate is clock / this.
std::uint32_t vgm_clock_divider(VgmChip chip);
const char* vgm_chip_name(VgmChip chip);

// Files larger than this, or inflating to more, are refused: VGM offsets are
// 32-bit, and an OPL song of hours is a few megabytes.
inline constexpr std::size_t MAX_VGM_BYTES = std::size_t{256} << 20;

// A whole file's bytes, uncompressed.
VgmResult parse_vgm(std::span<const std::uint8_t> bytes);
// A whole file's bytes as stored, inflated first when gzip-compressed (.vgz).
VgmResult read_vgm(std::span<const std::uint8_t> bytes);
// Reads a file as read_vgm does: a regular file only (a directory, FIFO or
// device is refused before it is read), its first bytes looked at before the
// rest, its size against MAX_VGM_BYTES before any buffer grows. A refusal
// starts with the path; one from the system ends with its reason.
VgmResult read_vgm_file(const std::filesystem::path& path);

} // namespace host::opl
