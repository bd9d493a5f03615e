// The 28-byte FM instrument record (Timbre) as named fields, and its
// conversion to and from raw bytes and chip register values.
//
// Timbre bytes:  0..12 modulator, 13..25 carrier, in OPERATOR_FIELDS order;
//                26 modulator wave select, 27 carrier wave select.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace banktools {

struct OperatorFields {
    std::uint8_t ksl = 0;  // key-scale level      -> 0x40 bits 7..6
    std::uint8_t mult = 0; // frequency multiple   -> 0x20 bits 3..0
    std::uint8_t fb = 0;   // feedback             -> 0xC0 bits 3..1 (modulator only)
    std::uint8_t ar = 0;   // attack rate          -> 0x60 bits 7..4
    std::uint8_t sl = 0;   // sustain level        -> 0x80 bits 7..4
    std::uint8_t eg = 0;   // sustaining envelope  -> 0x20 bit 5
    std::uint8_t dr = 0;   // decay rate           -> 0x60 bits 3..0
    std::uint8_t rr = 0;   // release rate         -> 0x80 bits 3..0
    std::uint8_t tl = 0;   // total level          -> 0x40 bits 5..0
    std::uint8_t am = 0;   // tremolo              -> 0x20 bit 7
    std::uint8_t vib = 0;  // vibrato              -> 0x20 bit 6
    std::uint8_t ksr = 0;  // key-scale rate       -> 0x20 bit 4
    std::uint8_t fm = 0;   // non-zero: frequency modulation (0xC0 bit 0 clear)
    bool operator==(const OperatorFields&) const = default;
};

// A field, and the register bits the driver puts it in: a larger value
// would spill into its neighbours or be cut off, so text input refuses it.
struct OperatorField {
    std::string_view name;
    std::uint8_t OperatorFields::*member;
    std::uint8_t max;
    std::string_view register_bits;
};

// The 13 operator fields in their byte order within the Timbre.
inline constexpr std::array<OperatorField, 13> OPERATOR_FIELDS = {{
    //  name    member                  max  register bits        index
    {"ksl", &OperatorFields::ksl, 3, "40h bits 7-6"},          //  0
    {"mult", &OperatorFields::mult, 15, "20h bits 3-0"},       //  1
    {"fb", &OperatorFields::fb, 7, "C0h bits 3-1"},            //  2
    {"ar", &OperatorFields::ar, 15, "60h bits 7-4"},           //  3
    {"sl", &OperatorFields::sl, 15, "80h bits 7-4"},           //  4
    {"eg", &OperatorFields::eg, 1, "20h bit 5"},               //  5
    {"dr", &OperatorFields::dr, 15, "60h bits 3-0"},           //  6
    {"rr", &OperatorFields::rr, 15, "80h bits 3-0"},           //  7
    {"tl", &OperatorFields::tl, 63, "40h bits 5-0"},           //  8
    {"am", &OperatorFields::am, 1, "20h bit 7"},               //  9
    {"vib", &OperatorFields::vib, 1, "20h bit 6"},             // 10
    {"ksr", &OperatorFields::ksr, 1, "20h bit 4"},             // 11
    {"fm", &OperatorFields::fm, 1, "C0h bit 0, inverted"},     // 12
}};
static_assert(OPERATOR_FIELDS.size() == 13);

// The wave select byte goes into E0h bits 1-0.
inline constexpr std::uint8_t WAVE_MAX = 3;
inline constexpr std::string_view WAVE_REGISTER_BITS = "E0h bits 1-0";

inline constexpr std::size_t TIMBRE_SIZE = 28;

struct Timbre {
    OperatorFields modulator;
    OperatorFields carrier;
    std::uint8_t modulator_wave = 0;
    std::uint8_t carrier_wave = 0;
    bool operator==(const Timbre&) const = default;
};

Timbre timbre_from_bytes(const std::uint8_t* bytes);
std::array<std::uint8_t, TIMBRE_SIZE> timbre_to_bytes(const Timbre& timbre);

// Register values of one operator slot, as the chip would get them at full
// voice volume.
struct OperatorRegisters {
    std::uint8_t r20 = 0; // AM VIB EG KSR MULT
    std::uint8_t r40 = 0; // KSL TL
    std::uint8_t r60 = 0; // AR DR
    std::uint8_t r80 = 0; // SL RR
    std::uint8_t re0 = 0; // wave select
};

OperatorFields operator_from_registers(const OperatorRegisters& regs);
OperatorRegisters operator_to_registers(const OperatorFields& op, std::uint8_t wave);

// Feedback and connection come from one 0xC0 value (FB in bits 3..1, CNT in
// bit 0, CNT = 1 meaning additive).
void set_feedback_connection(OperatorFields& modulator, std::uint8_t rc0);
std::uint8_t feedback_connection_register(const OperatorFields& modulator);

} // namespace banktools
