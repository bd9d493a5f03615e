// The readable text form of instruments, which `bnktool list` prints and
// `bnktool create` reads:
//
//   # a comment runs to the end of the line
//   instrument PIANO1
//     modulator ksl 1 mult 1 fb 3 ar 15 sl 5 eg 0 dr 1 rr 3 tl 15 am 0 vib 0 ksr 0 fm 1 wave 0
//     carrier   ksl 0 mult 1 fb 1 ar 15 sl 7 eg 0 dr 2 rr 4 tl 0 am 0 vib 0 ksr 1 fm 0 wave 0
//     head 0 0
//
// A name with blanks, '#' or bytes outside printable ASCII is written in
// double quotes with \" \\ and \xNN escapes.
// Each operator line gives all 14 fields, in any order, each a number
// (decimal or 0x hex) that fits the register field it goes into (ksl 0-3,
// tl 0-63, the flags 0-1 ...; see OPERATOR_FIELDS). `head` (the two record bytes before the Timbre) may be left out
// and is then 0 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bnktool/bnk_format.h"

namespace banktools {

// source names the file in messages ("demo.txt:12: ...").
Result<std::vector<BankInstrument>> parse_timbre_text(std::string_view text,
                                                      const std::string& source);

// The instrument block, ending in a newline. A comment goes after the name;
// with registers, a comment line shows the values the Timbre gives the chip.
std::string format_instrument(const BankInstrument& instrument, const std::string& comment = {},
                              bool registers = false);

// The two operator lines alone, indented, without the instrument line.
std::string format_operator_line(const char* label, const OperatorFields& op, std::uint8_t wave);

} // namespace banktools
