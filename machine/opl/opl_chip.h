// FM card front: the ports, the address latch, the register file of one or
// two banks, the two timers and the status register of an OPL2 (YM3812) or
// OPL3 (YMF262). Sound is not made here: the synthesis engine
// (opl_synth.h, opl_stream.h) hooks in through set_write_listener and reads
// the register file.
//
//   Ports, relative to the base
//   +0  write  address latch, first bank        read  status
//   +1  write  data, to the latched register    read  0xFF (nothing drives the bus)
//   +2  write  address latch, second bank       read  status            (OPL3 only)
//   +3  write  data, to the latched register    read  0xFF              (OPL3 only)
//   An OPL2 decodes +0 and +1 only. The address port written last picks the
//   bank of the next data write, whichever data port carries it.
//
//   Status (read at +0)
//   bit 7  IRQ   set while FT1 or FT2 is set
//   bit 6  FT1   timer 1 overflowed (unless masked)
//   bit 5  FT2   timer 2 overflowed (unless masked)
//   bits 4..0    idle bits: 0x06 on an OPL2, 0x00 on an OPL3
//
//   Timer registers (first bank)
//   0x02  bits 7..0  timer 1 preset; counts up on a grid of 96 units (80 us)
//   0x03  bits 7..0  timer 2 preset; counts up on a grid of 384 units (320 us)
//   0x04  bit 7      IRQ-RESET: clears IRQ, FT1 and FT2; the other bits of this write are ignored
//         bit 6      MASK T1: overflow of timer 1 sets no flag
//         bit 5      MASK T2: overflow of timer 2 sets no flag
//         bit 1      ST2: timer 2 runs (0 -> 1 loads the preset)
//         bit 0      ST1: timer 1 runs (0 -> 1 loads the preset)
//   A running timer steps from its preset at each grid point after it was
//   started; stepping past 0xFF sets its flag and reloads the preset. The
//   grids start at t = 0.
//
//   Everything else (0x01, 0x08, 0x20..0xF5, the second bank, 0x104 and 0x105
//   of an OPL3) is kept in the register file for the synthesis engine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/port_device.h"

namespace machine {

class Machine;

enum class OplKind { opl2, opl3 };

// What tells the two chips apart, at the ports and in the sound.
struct OplKindTraits {
    std::uint16_t port_count;       // ports decoded from the base
    int bank_count;                 // register arrays (an OPL3's second one: channels 9..17)
    std::uint8_t idle_status_bits;  // status bits 4..0 with no flag set
    bool wave_select_gated;         // waveforms 1-3 only while 0x01 bit 5 is set (OPL2)
    bool stereo;                    // two outputs, routed by C0 bits 5..4 in NEW mode (OPL3)
    bool delayed_modulation;        // a carrier hears its modulator one sample late (OPL2)
    bool floating_point_dac;        // output through a 10-bit mantissa, 3-bit exponent (OPL2)
    int left_late_from_slot;        // operators from this slot on (of the 36 in a sample) reach
                                    // the left output a sample late (OPL3: taken part-way)
    int right_late_from_slot;       // the same for the right output (OPL3: the carriers of
                                    // channels 15-17)
};

constexpr OplKindTraits opl_kind_traits(OplKind kind) {
    return kind == OplKind::opl3 ? OplKindTraits{4, 2, 0x00, false, true, false, false, 15, 33}
                                 : OplKindTraits{2, 1, 0x06, true, false, true, true, 36, 36};
}

// One register write as the chip received it.
struct OplRegisterWrite {
    Units units;        // machine time of the data-port write
    std::uint8_t bank;  // 0 first bank, 1 second bank (OPL3)
    std::uint8_t reg;
    std::uint8_t value;
};

class OplChip : public PortDevice {
public:
    static constexpr Units TIMER1_STEP_UNITS = 96;
    static constexpr Units TIMER2_STEP_UNITS = 384;

    explicit OplChip(OplKind kind);
    OplKind kind() const { return kind_; }

    // Puts the card on the bus at base (4 ports for an OPL3, 2 for an OPL2).
    void attach(Machine& m, std::uint16_t base);
    std::uint16_t base() const { return base_; }

    std::uint8_t in8(std::uint16_t port, Units t) override;
    void out8(std::uint16_t port, std::uint8_t value, Units t) override;

    // The register file as last written (0 where never written or no such bank).
    std::uint8_t reg(int bank, std::uint8_t reg) const;
    // Every register write received, in order.
    const std::vector<OplRegisterWrite>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    // A long real-time run can stop the log; the listener still hears every write.
    void set_write_log_enabled(bool on) { log_writes_ = on; }
    // Called on each register write, after the register file has taken it
    // (the synthesis engine's hook).
    void set_write_listener(std::function<void(const OplRegisterWrite&)> listener);

    // The status register as a read at machine time t would return it.
    std::uint8_t status(Units t) const;

private:
    // One of the two timers; its state is kept as of anchor_units and worked
    // out from time when asked.
    struct Timer {
        Units step_units;
        std::uint8_t preset = 0;
        bool running = false;
        bool masked = false;
        bool flag = false;
        Units anchor_units = 0;
        std::uint32_t anchor_count = 0; // counter value at anchor_units

        // Grid time of the first overflow after the anchor (running timers only).
        Units first_overflow_units() const;
        // Brings the counter and the flag forward to t.
        void advance_to(Units t);
        void start(Units t);
    };

    void write_register(std::uint8_t value, Units t);
    void write_timer_control(std::uint8_t value, Units t);

    OplKind kind_;
    OplKindTraits traits_;
    std::uint16_t base_ = 0;
    std::uint8_t address_latch_ = 0;
    std::uint8_t latched_bank_ = 0;
    std::array<std::array<std::uint8_t, 256>, 2> registers_{};
    Timer timer1_{TIMER1_STEP_UNITS};
    Timer timer2_{TIMER2_STEP_UNITS};
    std::vector<OplRegisterWrite> writes_;
    bool log_writes_ = true;
    std::function<void(const OplRegisterWrite&)> listener_;
};

} // namespace machine
