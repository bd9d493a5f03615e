// The DOS console on the host's standard output: bytes as the program wrote
// them, and on a terminal the text attribute as ANSI colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host::plom {

class ConsoleOutput {
public:
    // colours: translate attributes into ANSI escapes (for a terminal).
    ConsoleOutput(std::FILE* out, bool colours) : out_(out), colours_(colours) {}

    void write(const char* bytes, std::size_t size, std::uint8_t attribute);
    // Onto a fresh line, so that the shell's prompt (or the next line of a
    // pipe) does not run on after a message; on a terminal back to its own
    // colours first.
    void finish();

private:
    std::FILE* out_;
    bool colours_;
    std::uint8_t attribute_ = 0x07; // DOS's and the terminal's default
    bool line_open_ = false;
};

// The ANSI escape that selects a DOS text attribute (07h: the default).
std::string ansi_for_attribute(std::uint8_t attribute);

} // namespace host::plom
