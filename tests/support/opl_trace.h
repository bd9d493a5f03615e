// OPL register writes as the driver names them, for comparing a card's write
// log with a list written in a test.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "machine/opl/opl_chip.h"

namespace testsupport {

// A register as the driver names it: the second bank's are 0x100 + reg.
struct Reg {
    std::uint16_t reg;
    std::uint8_t value;
    friend bool operator==(const Reg&, const Reg&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reg& r) {
    return os << std::hex << "0x" << r.reg << "<-0x" << int(r.value) << std::dec;
}

// The writes in order, machine times dropped.
inline std::vector<Reg> reg_trace(const std::vector<machine::OplRegisterWrite>& writes) {
    std::vector<Reg> out;
    out.reserve(writes.size());
    for (const auto& w : writes)
        out.push_back({static_cast<std::uint16_t>(w.bank * 0x100 + w.reg), w.value});
    return out;
}

// The card's write log so far; none without a card.
inline std::vector<Reg> reg_trace(const machine::OplChip* chip) {
    return chip ? reg_trace(chip->writes()) : std::vector<Reg>{};
}

// The values written to one register, in order.
inline std::vector<std::uint8_t> values_of(const std::vector<Reg>& trace, std::uint16_t reg) {
    std::vector<std::uint8_t> out;
    for (const Reg& r : trace)
        if (r.reg == reg) out.push_back(r.value);
    return out;
}

} // namespace testsupport
