// A machine with an FM card (or none) at one of the candidate ports, and a
// spy on every candidate port range that records each access the driver makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "fmdriver/fmdriver.h"
#include "machine/core/machine.h"
#include "machine/opl/opl_chip.h"
#include "platform/platform.h"
#include "tests/support/opl_trace.h"

namespace fmtest {

using testsupport::Reg;

struct PortAccess {
    machine::Units units;
    std::uint16_t port;
    bool is_out;
    std::uint8_t value;
};

// Sits on all candidate ranges; forwards to the card where it decodes, and
// can stand in for a device whose status port is stuck at one value.
class PortSpy : public machine::PortDevice {
public:
    machine::OplChip* chip = nullptr;
    std::map<std::uint16_t, std::uint8_t> stuck_status; // base port -> value read there
    std::vector<PortAccess> accesses;

    std::uint8_t in8(std::uint16_t port, machine::Units t) override {
        std::uint8_t value = 0xFF;
        if (auto it = stuck_status.find(port); it != stuck_status.end())
            value = it->second;
        else if (on_chip(port))
            value = chip->in8(port, t);
        accesses.push_back({t, port, false, value});
        return value;
    }
    void out8(std::uint16_t port, std::uint8_t value, machine::Units t) override {
        accesses.push_back({t, port, true, value});
        if (on_chip(port)) chip->out8(port, value, t);
    }

private:
    bool on_chip(std::uint16_t port) const {
        return chip != nullptr && port >= chip->base() && port < chip->base() + 4;
    }
};

class FmFixture : public ::testing::Test {
protected:
    machine::Machine m;
    std::unique_ptr<machine::OplChip> chip;
    PortSpy spy;

    void SetUp() override {
        fmdriver::driver_image = fmdriver::DriverImage{};
        platform::attach(&m);
        for (std::int32_t base : fmdriver::CANDIDATE_PORTS)
            m.attach_ports(static_cast<std::uint16_t>(base), static_cast<std::uint16_t>(base + 3),
                           &spy);
    }
    void TearDown() override { platform::attach(nullptr); }

    // Puts a card at base (the spy stays in front of it).
    void install(machine::OplKind kind, std::uint16_t base = 0x388) {
        if (chip) m.detach_ports(chip.get());
        chip = std::make_unique<machine::OplChip>(kind);
        chip->attach(m, base);
        m.attach_ports(base, static_cast<std::uint16_t>(base + 3), &spy);
        spy.chip = chip.get();
    }

    // A card found and reset, as the player leaves it before playing; the log starts empty.
    void start(machine::OplKind kind, std::uint8_t mode = 0) {
        install(kind);
        fmdriver::fm_detect_card();
        fmdriver::fm_init();
        fmdriver::fm_set_mode(mode);
        clear();
    }

    void clear() {
        if (chip) chip->clear_writes();
        spy.accesses.clear();
    }

    std::vector<Reg> regs() const { return testsupport::reg_trace(chip.get()); }

    // The values written to one register, in order.
    std::vector<std::uint8_t> values_of(std::uint16_t reg) const {
        return testsupport::values_of(regs(), reg);
    }

    // The register as the chip holds it (second bank: 0x100 + reg).
    std::uint8_t chip_reg(std::uint16_t reg) const {
        return chip->reg(reg >> 8, static_cast<std::uint8_t>(reg));
    }
};

} // namespace fmtest
