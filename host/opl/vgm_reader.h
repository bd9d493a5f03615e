// VGM files (any version to 1.71, plain or gzip-compressed) read for their
// OPL chips: YM3526, YM3812 (one, or two in dual-chip mode) or YMF262. The
// command stream becomes a list of register writes at their VGM sample
// positions (44100 Hz), with the loop point, the end and the GD3 title.
// Other chips and commands are named in the refusal; a damaged file is
// refused with the offset where it goes wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::opl {

inline constexpr std::uint32_t VGM_SAMPLE_HZ = 44100;

enum class VgmChip { ym3526, ym3812, ymf262 };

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
};

struct VgmResult {
    std::optional<VgmSong> song;
    std::string error;
};

// The chip's sample rate is clock / this.
std::uint32_t vgm_clock_divider(VgmChip chip);
const char* vgm_chip_name(VgmChip chip);

// A whole file's bytes, uncompressed.
VgmResult parse_vgm(std::span<const std::uint8_t> bytes);
// A whole file's bytes as stored, inflated first when gzip-compressed (.vgz).
VgmResult read_vgm(std::span<const std::uint8_t> bytes);
// Reads a file as read_vgm does; a refusal starts with the path.
VgmResult read_vgm_file(const std::filesystem::path& path);

} // namespace host::opl
