// Chip access, card detection and the global registers.
#include "fmdriver/opl_access.h"

#include "fmdriver/driver_image.h"
#include "platform/ports.h"

namespace fmdriver {

namespace {

// The chip needs time between accesses; reading the status port is the delay.
constexpr int ADDRESS_SETTLE_READS = 6;
constexpr int DATA_SETTLE_READS = 46;

// Reads the probe spends waiting for timer 1's single 80 us step.
constexpr int PROBE_WAIT_READS = 200;

constexpr std::uint8_t STATUS_FLAGS = 0xE0; // IRQ, FT1, FT2
constexpr std::uint8_t STATUS_IRQ_FT1 = 0xC0;
constexpr std::uint8_t STATUS_KIND_BITS = 0x06; // set on an OPL2, clear on an OPL3

constexpr std::uint8_t BEND_RANGE_MAX = 12;
constexpr std::uint32_t STEPS_PER_SEMITONE = 25;

constexpr std::uint8_t WAVE_SELECT_ENABLE = 0x20;

std::uint16_t port(std::int32_t offset) {
    return static_cast<std::uint16_t>(driver.opl_base_port + offset);
}

void settle(std::uint16_t status_port, int reads) {
    for (int i = 0; i < reads; ++i) platform::port_in(status_port);
}

} // namespace

void opl_write(std::uint8_t reg, std::uint8_t value) {
    platform::port_out(port(0), reg);
    settle(port(0), ADDRESS_SETTLE_READS);
    platform::port_out(port(1), value);
    settle(port(0), DATA_SETTLE_READS);
}

void opl_write_bank1(std::uint8_t reg, std::uint8_t value) {
    if (driver.opl_chip_kind != CHIP_OPL3) return;
    platform::port_out(port(2), reg);
    settle(port(2), ADDRESS_SETTLE_READS);
    platform::port_out(port(3), value);
    settle(port(2), DATA_SETTLE_READS);
}

void opl_write_voice(std::uint8_t reg_base, std::uint32_t voice, std::uint8_t value) {
    // Melodic voices 9.. and percussive voices 11.. are the second bank's channels 0..8.
    std::uint32_t first_bank_voices = driver.percussive_mode ? PERCUSSION_CHANNEL.size() : 9;
    if (voice < first_bank_voices) {
        std::uint32_t channel = driver.percussive_mode ? PERCUSSION_CHANNEL[voice] : voice;
        opl_write(static_cast<std::uint8_t>(reg_base + channel), value);
    } else {
        opl_write_bank1(static_cast<std::uint8_t>(reg_base + (voice - first_bank_voices)), value);
    }
}

void opl_write_slot(std::uint8_t reg_base, std::uint32_t slot, std::uint8_t value) {
    if (slot >= OPERATOR_SLOTS) return;
    auto reg = static_cast<std::uint8_t>(reg_base + SLOT_REG_OFFSET[slot]);
    if (slot < BANK_SLOTS)
        opl_write(reg, value);
    else
        opl_write_bank1(reg, value);
}

std::int32_t fm_probe_port(std::int32_t port_base) {
    driver.opl_base_port = port_base;
    driver.opl_chip_kind = CHIP_NONE;
    opl_write(0x04, 0x60); // mask both timers
    opl_write(0x04, 0x80); // clear IRQ and flags
    std::uint8_t before = platform::port_in(port(0));
    opl_write(0x02, 0xFF); // timer 1 overflows after one step
    opl_write(0x04, 0x21); // start timer 1, timer 2 masked
    settle(port(0), PROBE_WAIT_READS);
    std::uint8_t after = platform::port_in(port(0));
    opl_write(0x04, 0x60);
    opl_write(0x04, 0x80);
    if ((before & STATUS_FLAGS) != 0x00 || (after & STATUS_FLAGS) != STATUS_IRQ_FT1)
        return CHIP_NONE;
    platform::port_in(port(0));
    std::uint8_t idle = platform::port_in(port(0));
    driver.opl_chip_kind = (idle & STATUS_KIND_BITS) == 0 ? CHIP_OPL3 : CHIP_OPL2;
    return driver.opl_chip_kind;
}

std::int32_t fm_detect_card() {
    for (std::int32_t candidate : CANDIDATE_PORTS)
        if (fm_probe_port(candidate) != CHIP_NONE) return driver.opl_base_port;
    return 0;
}

void fm_write_rhythm() {
    std::uint8_t value = static_cast<std::uint8_t>(
        (driver.am_depth_flag ? 0x80 : 0) | (driver.vib_depth_flag ? 0x40 : 0) |
        (driver.percussive_mode ? 0x20 : 0) | driver.rhythm_bits);
    opl_write(0xBD, value);
    opl_write_bank1(0xBD, value);
}

void fm_set_global_flags(std::uint32_t am, std::uint32_t vib, std::uint32_t nts) {
    driver.am_depth_flag = static_cast<std::uint8_t>(am);
    driver.vib_depth_flag = static_cast<std::uint8_t>(vib);
    driver.note_select_flag = static_cast<std::uint8_t>(nts);
    fm_write_rhythm();
    fm_write_note_select();
}

void fm_write_note_select() {
    std::uint8_t value = driver.note_select_flag ? 0x40 : 0x00;
    opl_write(0x08, value);
    opl_write_bank1(0x08, value);
}

void fm_set_bend_range(std::uint32_t range) {
    if (range > BEND_RANGE_MAX) range = BEND_RANGE_MAX;
    if (range == 0) range = 1;
    driver.bend_range = range;
    driver.bend_range_steps = range * STEPS_PER_SEMITONE;
}

void fm_set_wave_select(std::uint32_t on) {
    driver.wave_select_bits = on ? WAVE_SELECT_ENABLE : 0;
    opl_write(0x01, static_cast<std::uint8_t>(driver.wave_select_bits));
    opl_write_bank1(0x01, static_cast<std::uint8_t>(driver.wave_select_bits));
    opl_write(0x04, 0xE0); // clear the IRQ flags, both timers masked
    for (std::uint32_t slot = 0; slot < BANK_SLOTS; ++slot)
        opl_write(static_cast<std::uint8_t>(0xE0 + SLOT_REG_OFFSET[slot]), 0x00);
    for (std::uint32_t slot = BANK_SLOTS; slot < OPERATOR_SLOTS; ++slot)
        opl_write_bank1(static_cast<std::uint8_t>(0xE0 + SLOT_REG_OFFSET[slot]), 0x00);
}

} // namespace fmdriver
