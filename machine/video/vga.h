// VGA: the four display planes at A000h and the graphics controller that
// stands between them and the processor. Every display-memory read loads the
// four latches; every write goes through the write mode, rotate, set/reset,
// function and bit mask logic below (the byte path is in vga_memory.h). The
// sequencer's map mask is 0Fh (all planes), as the mode set leaves it.
//
// Graphics controller: index 3CEh, data 3CFh (a word write to 3CEh puts the
// index in the low byte and the value in the high byte).
//   idx  register             bits
//   0    set/reset            ---- pppp  plane value when set/reset applies
//   1    enable set/reset     ---- pppp  write mode 0: plane takes set/reset
//   2    colour compare       ---- pppp  read mode 1: colour looked for
//   3    data rotate/function ---f frrr  rrr rotate right, ff 0 replace,
//                                        1 AND, 2 OR, 3 XOR with the latch
//   4    read map select      ---- --mm  plane returned in read mode 0
//   5    mode                 ---- r-ww  ww write mode 0-3, r read mode 0/1
//   6    miscellaneous        kept, not decoded (the memory map is A000h)
//   7    colour don't care    ---- pppp  read mode 1: planes compared
//   8    bit mask             bbbb bbbb  1: pixel from the logic, 0: latch
//
// Modes (set by the BIOS): 12h, 640x480 in 16 colours, 80 bytes a row; 03h,
// text, in which the A000h window is not decoded (reads FFh, writes dropped).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/core/port_device.h"
#include "machine/video/vga_memory.h"

namespace machine {

class Machine;

inline constexpr std::uint16_t VGA_GC_INDEX_PORT = 0x3CE;
inline constexpr std::uint16_t VGA_GC_DATA_PORT = 0x3CF;
inline constexpr int VGA_WIDTH = 640;
inline constexpr int VGA_HEIGHT = 480;
inline constexpr int VGA_ROW_BYTES = 80;
inline constexpr std::uint8_t VGA_MODE_TEXT = 0x03;
inline constexpr std::uint8_t VGA_MODE_640X480X16 = 0x12;

class Vga final : public DisplayMemory, public PortDevice {
public:
    Vga();

    // Ports 3CEh-3CFh and the A000h window of the machine.
    void attach(Machine& m);

    // Display memory: read() and write(), inherited.

    // --- PortDevice ------------------------------------------------------
    std::uint8_t in8(std::uint16_t port, Units t) override;
    void out8(std::uint16_t port, std::uint8_t value, Units t) override;
    void out16(std::uint16_t port, std::uint16_t value, Units t) override;

    // --- mode (the BIOS's side) --------------------------------------------
    // Mode 12h clears the planes unless clear is false; any mode resets the
    // graphics controller to its power-on values.
    void set_mode(std::uint8_t mode, bool clear = true);
    std::uint8_t mode() const { return mode_; }

    // --- looking at the card (hosts and tests) ------------------------------
    // Colour 0-15 of a visible pixel.
    std::uint8_t pixel(int x, int y) const;
    // 640 x 480 colours, row after row from the top.
    std::vector<std::uint8_t> screen_pixels() const;
    // A copy of plane p (the planes are stored interleaved).
    const std::array<std::uint8_t, VGA_PLANE_BYTES> plane(int p) const;
    std::uint8_t plane_byte(int p, std::uint16_t offset) const {
        return static_cast<std::uint8_t>(planes_[offset] >> (8 * p));
    }
    void set_plane_byte(int p, std::uint16_t offset, std::uint8_t value);
    // Plane p from VGA_PLANE_BYTES bytes, or filled with one byte.
    void load_plane(int p, const std::uint8_t* bytes);
    void fill_plane(int p, std::uint8_t value);
    std::uint8_t latch(int p) const { return static_cast<std::uint8_t>(latches_ >> (8 * p)); }
    std::uint8_t gc_register(std::uint8_t index) const { return gc_[index & 0x0F]; }

private:
    // Field accessors of the graphics controller registers.
    std::uint8_t set_reset() const { return gc_[0] & 0x0F; }
    std::uint8_t enable_set_reset() const { return gc_[1] & 0x0F; }
    std::uint8_t colour_compare() const { return gc_[2] & 0x0F; }
    int rotate_count() const { return gc_[3] & 0x07; }
    int function_select() const { return (gc_[3] >> 3) & 0x03; }
    int read_map() const { return gc_[4] & 0x03; }
    int write_mode() const { return gc_[5] & 0x03; }
    int read_mode() const { return (gc_[5] >> 3) & 0x01; }
    std::uint8_t colour_dont_care() const { return gc_[7] & 0x0F; }
    std::uint8_t bit_mask() const { return gc_[8]; }

    bool window_decoded() const { return mode_ == VGA_MODE_640X480X16; }
    void reset_registers();
    // The display memory's copy of what register index holds.
    void derive(std::uint8_t index);
    void derive_all();
    void derive_paths();
    void derive_set_reset_function();

    std::array<std::uint8_t, 16> gc_{};
    std::uint8_t gc_index_ = 0;
    std::uint8_t map_mask_ = 0x0F;
    std::uint8_t mode_ = VGA_MODE_TEXT;
};

} // namespace machine
