/*
 * Turns port accesses into register writes and works out two timers from machine time. An address
 * write latches register and bank; a data write stores the value, updates the timers if it
 * concerns them, then reaches the log and the listener. No timer is ticked: each keeps a count
 * that holds at an anchor time, and writes to the timer registers bring it forward. Status reads
 * change no state and find later overflows by calculation.
 */
#include "machine/opl/opl_chip.h"

#include <utility>

#include "machine/core/machine.h"

namespace machine {

namespace {

// Timer control register and its bits.
constexpr std::uint8_t REG_TIMER1 = 0x02;
constexpr std::uint8_t REG_TIMER2 = 0x03;
constexpr std::uint8_t REG_TIMER_CONTROL = 0x04;
constexpr std::uint8_t IRQ_RESET = 0x80;
constexpr std::uint8_t MASK_T1 = 0x40;
constexpr std::uint8_t MASK_T2 = 0x20;
constexpr std::uint8_t START_T2 = 0x02;
constexpr std::uint8_t START_T1 = 0x01;

constexpr std::uint8_t STATUS_IRQ = 0x80;
constexpr std::uint8_t STATUS_FT1 = 0x40;
constexpr std::uint8_t STATUS_FT2 = 0x20;

// An undriven data bus.
constexpr std::uint8_t OPEN_BUS = 0xFF;

// The counter is 8 bits wide: it overflows when it steps past 0xFF.
constexpr std::uint32_t COUNTER_WRAP = 256;

} // namespace

// A preset of 0xFE started at t = 100 with 96-unit steps lies in step 1 and needs 256 - 254 = 2
// more, so it overflows at 3 * 96 = 288.
Units OplChip::Timer::first_overflow_units() const {
    Units anchor_step = anchor_units / step_units;
    return (anchor_step + (COUNTER_WRAP - anchor_count)) * step_units;
}

void OplChip::Timer::advance_to(Units t) {
    if (!running || t <= anchor_units) return;
    // Counts grid points crossed, not time elapsed: from 90 to 100 with 96-unit steps gives 1 - 0
    // = 1, though only 10 units passed.
    Units steps = t / step_units - anchor_units / step_units;
    Units to_overflow = COUNTER_WRAP - anchor_count;
    if (steps >= to_overflow) {
        if (!masked) flag = true;
        // After an overflow the count cycles from preset to 255. Five steps from a preset of 254
        // overflow after 2, and 3 % 2 = 1 leaves 255. The period is at least 1, as preset is 8
        // bits wide.
        Units period = COUNTER_WRAP - preset;
        anchor_count = preset + static_cast<std::uint32_t>((steps - to_overflow) % period);
    } else {
        anchor_count += static_cast<std::uint32_t>(steps);
    }
    anchor_units = t;
}

void OplChip::Timer::start(Units t) {
    running = true;
    anchor_units = t;
    anchor_count = preset;
}

OplChip::OplChip(OplKind kind) : kind_(kind), traits_(opl_kind_traits(kind)) {}

void OplChip::attach(Machine& m, std::uint16_t base) {
    base_ = base;
    m.attach_ports(base, static_cast<std::uint16_t>(base + traits_.port_count - 1), this);
}

std::uint8_t OplChip::in8(std::uint16_t port, Units t) {
    std::uint16_t offset = static_cast<std::uint16_t>(port - base_);
    // The second address port of an OPL3 answers with the status as well.
    if (offset == 0 || (offset == 2 && traits_.port_count == 4)) return status(t);
    return OPEN_BUS;
}

void OplChip::out8(std::uint16_t port, std::uint8_t value, Units t) {
    std::uint16_t offset = static_cast<std::uint16_t>(port - base_);
    // A port below base wraps to a large offset and is dropped here too. The bound also keeps the
    // latched bank at 0 or 1, within registers_.
    if (offset >= traits_.port_count) return;
    if ((offset & 1) == 0) {
        address_latch_ = value;
        latched_bank_ = static_cast<std::uint8_t>(offset >> 1);
        return;
    }
    write_register(value, t);
}

void OplChip::write_register(std::uint8_t value, Units t) {
    std::uint8_t bank = latched_bank_;
    std::uint8_t reg = address_latch_;
    registers_[bank][reg] = value;
    if (bank == 0) {
        if (reg == REG_TIMER1 || reg == REG_TIMER2) {
            // A new preset takes effect at the next reload.
            timer1_.advance_to(t);
            // Reloads up to t must use the old preset, so the counts are settled before it
            // changes.
            timer2_.advance_to(t);
            (reg == REG_TIMER1 ? timer1_ : timer2_).preset = value;
        } else if (reg == REG_TIMER_CONTROL) {
            write_timer_control(value, t);
        }
    }
    OplRegisterWrite w{t, bank, reg, value};
    if (log_writes_) writes_.push_back(w);
    if (listener_) listener_(w);
}

void OplChip::write_timer_control(std::uint8_t value, Units t) {
    // Time up to t is settled under the old masks and run bits. This also moves a running timer's
    // anchor to t, so an overflow cleared below is not found again by status.
    timer1_.advance_to(t);
    timer2_.advance_to(t);
    if (value & IRQ_RESET) {
        timer1_.flag = false;
        timer2_.flag = false;
        return;
    }
    timer1_.masked = (value & MASK_T1) != 0;
    timer2_.masked = (value & MASK_T2) != 0;
    auto control = [t](Timer& timer, bool run) {
        // A set start bit on a running timer leaves its count alone. Writing 0x21 starts timer 1
        // if stopped, and masks and stops timer 2.
        if (run && !timer.running) timer.start(t);
        if (!run) timer.running = false;
    };
    control(timer1_, (value & START_T1) != 0);
    control(timer2_, (value & START_T2) != 0);
}

std::uint8_t OplChip::reg(int bank, std::uint8_t reg) const {
    if (bank < 0 || bank >= traits_.bank_count) return 0;
    return registers_[static_cast<std::size_t>(bank)][reg];
}

void OplChip::set_write_listener(std::function<void(const OplRegisterWrite&)> listener) {
    listener_ = std::move(listener);
}

std::uint8_t OplChip::status(Units t) const {
    // A flag raised since the last timer write is found from time alone.
    auto raised = [t](const Timer& timer) {
        // A raised flag stays visible after its timer is masked or stopped, until an IRQ reset.
        return timer.flag ||
               (timer.running && !timer.masked && timer.first_overflow_units() <= t);
    };
    std::uint8_t s = traits_.idle_status_bits;
    if (raised(timer1_)) s |= STATUS_FT1;
    if (raised(timer2_)) s |= STATUS_FT2;
    // With timer 1 overflowed, an OPL2 returns 0x06 | 0x40 | 0x80 = 0xC6.
    if (s & (STATUS_FT1 | STATUS_FT2)) s |= STATUS_IRQ;
    return s;
}

} // namespace machine
