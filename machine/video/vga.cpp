#include "machine/video/vga.h"

#include "machine/core/machine.h"

namespace machine {

Vga::Vga() { reset_registers(); }

void Vga::attach(Machine& m) {
    m.attach_ports(VGA_GC_INDEX_PORT, VGA_GC_DATA_PORT, this);
    m.set_display_memory(this);
}

void Vga::reset_registers() {
    gc_.fill(0);
    gc_[7] = 0x0F; // colour don't care: compare all planes
    gc_[8] = 0xFF; // bit mask: every pixel from the logic
    gc_index_ = 0;
    derive_all();
}

void Vga::derive(std::uint8_t index) {
    switch (index) {
    case 0:
    case 1:
        set_reset_planes_ = VGA_COLOUR_PLANES[set_reset()];
        enabled_planes_ = VGA_COLOUR_PLANES[enable_set_reset()];
        enabled_set_reset_ = set_reset_planes_ & enabled_planes_;
        derive_set_reset_function();
        break;
    case 2: compare_planes_ = VGA_COLOUR_PLANES[colour_compare()]; break;
    case 3: {
        rotate_ = static_cast<std::uint8_t>(rotate_count());
        // replace: data; AND: data & latch; OR: data | latch; XOR: data ^ latch.
        constexpr std::uint32_t ALL = ~0u;
        switch (function_select()) {
        case 1: fn_and_ = 0, fn_or_ = 0, fn_xor_ = 0; break;
        case 2: fn_and_ = ALL, fn_or_ = ALL, fn_xor_ = 0; break;
        case 3: fn_and_ = ALL, fn_or_ = 0, fn_xor_ = ALL; break;
        default: fn_and_ = ALL, fn_or_ = 0, fn_xor_ = 0; break;
        }
        derive_set_reset_function();
        break;
    }
    case 4: read_shift_ = static_cast<std::uint8_t>(8 * read_map()); break;
    case 5: derive_paths(); break;
    case 7: care_planes_ = VGA_COLOUR_PLANES[colour_dont_care()]; break;
    case 8:
        bit_mask_ = bit_mask();
        mask_planes_ = spread(bit_mask_);
        break;
    default: break;
    }
}

void Vga::derive_paths() {
    if (!window_decoded()) {
        read_path_ = READ_NOTHING;
        write_path_ = WRITE_NOTHING;
        return;
    }
    read_path_ = read_mode() == 0 ? READ_MAP : READ_COMPARE;
    constexpr WritePath WRITE_PATHS[4] = {WRITE_MODE_0, WRITE_MODE_1, WRITE_MODE_2, WRITE_MODE_3};
    write_path_ = WRITE_PATHS[write_mode()];
}

void Vga::derive_set_reset_function() {
    // f(s, l) ^ l per pixel for set/reset s and latch l: replace s ^ l, AND
    // l & ~s, OR s & ~l, XOR s.
    const std::uint32_t s = set_reset_planes_;
    switch (function_select()) {
    case 1: change_latch_ = ~s, change_ = 0; break;
    case 2: change_latch_ = s, change_ = s; break;
    case 3: change_latch_ = 0, change_ = s; break;
    default: change_latch_ = ~0u, change_ = s; break;
    }
}

void Vga::derive_all() {
    map_planes_ = VGA_COLOUR_PLANES[map_mask_ & 0x0F];
    for (std::uint8_t index = 0; index < 9; ++index) derive(index);
}

void Vga::set_mode(std::uint8_t mode, bool clear) {
    mode_ = mode;
    reset_registers();
    if (mode == VGA_MODE_640X480X16 && clear) planes_.fill(0);
}

std::uint8_t Vga::in8(std::uint16_t port, Units) {
    if (port == VGA_GC_INDEX_PORT) return gc_index_;
    return gc_index_ < 9 ? gc_[gc_index_] : 0xFF;
}

void Vga::out8(std::uint16_t port, std::uint8_t value, Units) {
    if (port == VGA_GC_INDEX_PORT) {
        gc_index_ = value & 0x0F;
    } else if (gc_index_ < 9) {
        gc_[gc_index_] = value;
        derive(gc_index_);
    }
}

void Vga::out16(std::uint16_t port, std::uint16_t value, Units t) {
    // Index then data, as the two byte writes would.
    out8(port, static_cast<std::uint8_t>(value), t);
    out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8), t);
}

const std::array<std::uint8_t, VGA_PLANE_BYTES> Vga::plane(int p) const {
    std::array<std::uint8_t, VGA_PLANE_BYTES> bytes;
    for (std::size_t i = 0; i < VGA_PLANE_BYTES; ++i)
        bytes[i] = static_cast<std::uint8_t>(planes_[i] >> (8 * p));
    return bytes;
}

void Vga::set_plane_byte(int p, std::uint16_t offset, std::uint8_t value) {
    const int shift = 8 * p;
    planes_[offset] = (planes_[offset] & ~(0xFFu << shift)) | std::uint32_t{value} << shift;
}

void Vga::load_plane(int p, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < VGA_PLANE_BYTES; ++i)
        set_plane_byte(p, static_cast<std::uint16_t>(i), bytes[i]);
}

void Vga::fill_plane(int p, std::uint8_t value) {
    for (std::size_t i = 0; i < VGA_PLANE_BYTES; ++i)
        set_plane_byte(p, static_cast<std::uint16_t>(i), value);
}

std::uint8_t Vga::pixel(int x, int y) const {
    const std::size_t offset = static_cast<std::size_t>(y) * VGA_ROW_BYTES + x / 8;
    const int bit = 7 - x % 8;
    const std::uint32_t cell = planes_[offset];
    std::uint8_t colour = 0;
    for (int p = 0; p < 4; ++p)
        colour |= static_cast<std::uint8_t>(((cell >> (8 * p + bit)) & 1) << p);
    return colour;
}

std::vector<std::uint8_t> Vga::screen_pixels() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(VGA_WIDTH) * VGA_HEIGHT);
    for (int y = 0; y < VGA_HEIGHT; ++y)
        for (int x = 0; x < VGA_WIDTH; ++x)
            out[static_cast<std::size_t>(y) * VGA_WIDTH + x] = pixel(x, y);
    return out;
}

} // namespace machine
