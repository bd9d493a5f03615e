// Display memory at segment A000h as the processor sees it: the VGA's four
// planes behind the latches and the write logic. Every read loads the four
// latches; every write goes through write mode, rotate, set/reset, function,
// bit mask and map mask. The graphics controller (machine/vga.h) sets the
// values below when its registers change, so that a byte access does only
// the data path; it is inline so the platform's display calls compile it in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr std::size_t VGA_PLANE_BYTES = 65536;

// The four planes side by side in one word, plane p in byte p.
inline constexpr std::uint32_t VGA_ALL_PLANES = 0x01010101;
// 0xFF in byte p for each set bit p of a 4-bit colour.
inline constexpr std::array<std::uint32_t, 16> VGA_COLOUR_PLANES = [] {
    std::array<std::uint32_t, 16> t{};
    for (int c = 0; c < 16; ++c)
        for (int p = 0; p < 4; ++p)
            if ((c >> p) & 1) t[c] |= 0xFFu << (8 * p);
    return t;
}();

class DisplayMemory {
public:
    std::uint8_t read(std::uint16_t offset);
    void write(std::uint16_t offset, std::uint8_t value);
    // A block of rows rows of count bytes from offset, each row stride bytes
    // after the one before: for each byte in turn read(), then write() of its
    // value; row r takes its values from values + r * values_stride. Planar
    // drawing writes every byte this way; a block is cheaper than a call a byte.
    void read_then_write(std::uint16_t offset, std::uint16_t stride, std::size_t count,
                         std::size_t rows, const std::uint8_t* values, std::size_t values_stride);

protected:
    DisplayMemory() = default;
    ~DisplayMemory() = default;

    static std::uint32_t spread(std::uint8_t byte) { return byte * VGA_ALL_PLANES; }
    std::uint8_t rotated(std::uint8_t value) const {
        return static_cast<std::uint8_t>((value >> rotate_) | (value << ((8 - rotate_) & 7)));
    }
    // The function and bit mask between data and latches.
    std::uint32_t logic(std::uint32_t data, std::uint32_t mask) const {
        const std::uint32_t latch = latches_;
        data = ((data & (latch | fn_and_)) | (latch & fn_or_)) ^ (latch & fn_xor_);
        return latch ^ ((data ^ latch) & mask);
    }

    // Plane p of byte offset in byte p of planes_[offset].
    std::array<std::uint32_t, VGA_PLANE_BYTES> planes_{};
    std::uint32_t latches_ = 0;

    // How a read or a write goes: the mode, or the window not decoded
    // (reads give FFh, writes are dropped).
    enum ReadPath : std::uint8_t { READ_MAP, READ_COMPARE, READ_NOTHING };
    // Write mode 3 first: the planar drawing writes nothing else.
    enum WritePath : std::uint8_t { WRITE_MODE_3, WRITE_MODE_0, WRITE_MODE_1, WRITE_MODE_2,
                                    WRITE_NOTHING };

    // Set by the graphics controller.
    ReadPath read_path_ = READ_NOTHING;
    WritePath write_path_ = WRITE_NOTHING;
    std::uint8_t read_shift_ = 0; // 8 * read map
    std::uint8_t rotate_ = 0;     // 0-7
    std::uint8_t bit_mask_ = 0xFF;
    std::uint32_t mask_planes_ = ~0u;      // the bit mask in every plane
    std::uint32_t map_planes_ = ~0u;       // 0xFF in each plane the map mask writes
    std::uint32_t set_reset_planes_ = 0;   // set/reset as plane bytes
    std::uint32_t enabled_planes_ = 0;     // enable set/reset as plane bytes
    std::uint32_t enabled_set_reset_ = 0;  // set/reset in the enabled planes
    std::uint32_t compare_planes_ = 0;     // colour compare as plane bytes
    std::uint32_t care_planes_ = ~0u;      // colour don't care as plane bytes
    // The function as ((data & (latch | and)) | (latch & or)) ^ (latch & xor).
    std::uint32_t fn_and_ = ~0u, fn_or_ = 0, fn_xor_ = 0;
    // Write mode 3: what the function of set/reset changes in the latch,
    // as (latch & change_latch) ^ change.
    std::uint32_t change_latch_ = ~0u, change_ = 0;
};

inline std::uint8_t DisplayMemory::read(std::uint16_t offset) {
    if (read_path_ == READ_MAP) [[likely]] {
        latches_ = planes_[offset];
        return static_cast<std::uint8_t>(latches_ >> read_shift_);
    }
    if (read_path_ == READ_NOTHING) return 0xFF;
    // Read mode 1: a 1 for each pixel whose colour matches the compare
    // colour in the planes that count.
    latches_ = planes_[offset];
    std::uint32_t differs = (latches_ ^ compare_planes_) & care_planes_;
    differs |= differs >> 16;
    differs |= differs >> 8;
    return static_cast<std::uint8_t>(~differs);
}

inline void DisplayMemory::write(std::uint16_t offset, std::uint8_t value) {
    std::uint32_t result;
    const std::uint32_t latch = latches_;
    switch (write_path_) {
    case WRITE_MODE_3:
        // Set/reset through the function changes the latched pixels that
        // the rotated data and the bit mask let through.
        result = latch ^ (((latch & change_latch_) ^ change_) &
                          spread(static_cast<std::uint8_t>(bit_mask_ & rotated(value))));
        break;
    case WRITE_MODE_0:
        result = logic(enabled_set_reset_ | (spread(rotated(value)) & ~enabled_planes_),
                       mask_planes_);
        break;
    case WRITE_MODE_1: result = latch; break;
    case WRITE_MODE_2: result = logic(VGA_COLOUR_PLANES[value & 0x0F], mask_planes_); break;
    default: return; // not decoded
    }
    std::uint32_t& cell = planes_[offset];
    cell ^= (result ^ cell) & map_planes_;
}

inline void DisplayMemory::read_then_write(std::uint16_t offset, std::uint16_t stride,
                                           std::size_t count, std::size_t rows,
                                           const std::uint8_t* values,
                                           std::size_t values_stride) {
    if (read_path_ != READ_MAP || write_path_ != WRITE_MODE_3) [[unlikely]] {
        for (std::size_t r = 0; r < rows; ++r, offset = static_cast<std::uint16_t>(offset + stride))
            for (std::size_t k = 0; k < count; ++k) {
                const auto at = static_cast<std::uint16_t>(offset + k);
                read(at);
                write(at, values[r * values_stride + k]);
            }
        return;
    }
    // Read mode 0 and write mode 3, as planar drawing sets them: the same
    // steps as read() and write(), with the registers (which no access
    // changes) taken once and the latch being the cell just read.
    const std::uint32_t change_latch = change_latch_, change = change_, map = map_planes_;
    const std::uint8_t bit_mask = bit_mask_, rotate = rotate_;
    std::uint32_t latch = latches_;
    for (std::size_t r = 0; r < rows; ++r, offset = static_cast<std::uint16_t>(offset + stride)) {
        const std::uint8_t* row_values = values + r * values_stride;
        for (std::size_t k = 0; k < count; ++k) {
            std::uint32_t& cell = planes_[static_cast<std::uint16_t>(offset + k)];
            latch = cell;
            const auto value = row_values[k];
            const auto data =
                static_cast<std::uint8_t>((value >> rotate) | (value << ((8 - rotate) & 7)));
            const std::uint32_t result =
                latch ^ (((latch & change_latch) ^ change) & spread(bit_mask & data));
            cell ^= (result ^ latch) & map;
        }
    }
    latches_ = latch;
}

} // namespace machine
