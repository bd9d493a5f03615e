// Display and font set-up.
#include "hangul/display.h"

#include <cstring>

#include "hangul/attributes.h"
#include "hangul/hangul_image.h"
#include "hangul/keyboard.h"
#include "hangul/planar.h"
#include "hangul/symbols.h"
#include "platform/bios.h"
#include "platform/dos.h"

namespace hangul {

HangulImage hangul_image;

namespace {

constexpr std::uint8_t BIOS_VIDEO = 0x10;
constexpr std::uint8_t DISPLAY_COMBINATION = 0x1A;
constexpr std::uint8_t DCC_VGA_MONO = 0x07;
constexpr std::uint8_t DCC_VGA_COLOUR = 0x08;
constexpr std::uint8_t MODE_TEXT = 0x03;
constexpr std::uint8_t MODE_640X480X16 = 0x12;
constexpr std::uint16_t DOS_ERROR_INSUFFICIENT_MEMORY = 8;

void set_video_mode(std::uint8_t mode) {
    platform::BiosRegisters regs;
    regs.ax = mode; // AH=00h set mode
    platform::bios_interrupt(BIOS_VIDEO, regs);
}

bool vga_present() {
    platform::BiosRegisters regs;
    regs.ax = DISPLAY_COMBINATION << 8; // AX=1A00h read display combination
    platform::bios_interrupt(BIOS_VIDEO, regs);
    if ((regs.ax & 0xFF) != DISPLAY_COMBINATION) return true; // function unknown: assume VGA
    const std::uint8_t active = regs.bx & 0xFF;
    return active == DCC_VGA_MONO || active == DCC_VGA_COLOUR;
}

bool enough_memory(std::int16_t required_kb) {
    const std::uint16_t psp = platform::dos_psp_segment();
    const std::uint16_t block = platform::dos_mcb_size(static_cast<std::uint16_t>(psp - 1));
    std::uint16_t error = 0;
    std::uint16_t largest = 0;
    if (platform::dos_allocate_paragraphs(0xFFFF, &error, &largest)) return false;
    if (error != DOS_ERROR_INSUFFICIENT_MEMORY) return false;
    const std::int32_t available = 16 * std::int32_t{largest} + 16 * (std::int32_t{block} + 1);
    const std::int32_t required = 1024 * std::int32_t{required_kb};
    return available >= required;
}

std::uint8_t* allocate(std::size_t bytes) {
    return static_cast<std::uint8_t*>(platform::dos_alloc(bytes));
}

void release(std::uint8_t* buffer) {
    if (buffer) platform::dos_free(buffer);
}

// font_dir_path = the program's directory (up to its last backslash) + name.
// False when the two do not fit in the buffer; a path without a backslash
// contributes no directory.
bool build_font_path(const char* name) {
    const char* program = platform::dos_program_path();
    const char* last = std::strrchr(program, '\\');
    const std::size_t dir_length = last ? static_cast<std::size_t>(last - program) + 1 : 0;
    const std::size_t name_length = std::strlen(name);
    if (dir_length + name_length >= FONT_PATH_BYTES) return false;
    std::memcpy(display.font_dir_path, program, dir_length);
    std::memcpy(display.font_dir_path + dir_length, name, name_length + 1);
    return true;
}

// Reads up to bytes into buffer; what the file does not hold is left zero.
void read_into(int handle, std::uint8_t* buffer, std::size_t bytes) {
    std::memset(buffer, 0, bytes);
    platform::dos_read(handle, buffer, static_cast<std::int32_t>(bytes));
}

} // namespace

int load_eng_font(const char* path) {
    const int handle = platform::dos_open(path, platform::OpenMode::read);
    if (handle < 0) return -1;
    read_into(handle, display.eng_font, ENG_FONT_BYTES);
    platform::dos_close(handle);
    return 0;
}

int load_han_font(const char* path) {
    const int handle = platform::dos_open(path, platform::OpenMode::read);
    if (handle < 0) return -1;
    read_into(handle, display.han_initial_font, HAN_INITIAL_FONT_BYTES);
    read_into(handle, display.han_medial_font, HAN_MEDIAL_FONT_BYTES);
    read_into(handle, display.han_final_font, HAN_FINAL_FONT_BYTES);
    platform::dos_close(handle);
    return 0;
}

int display_setup(const char* eng_font_name, const char* han_font_name,
                  std::int16_t required_kb) {
    if (!vga_present()) return SETUP_NO_VGA;
    if (!enough_memory(required_kb)) return SETUP_NO_MEMORY;

    display.glyph_cell = allocate(GLYPH_CELL_BYTES);
    display.eng_font = allocate(ENG_FONT_BYTES);
    display.han_initial_font = allocate(HAN_INITIAL_FONT_BYTES);
    display.han_medial_font = allocate(HAN_MEDIAL_FONT_BYTES);
    display.han_final_font = allocate(HAN_FINAL_FONT_BYTES);
    // A heap too small for the buffers is a memory shortage like any other;
    // display_shutdown frees those that were allocated.
    if (!display.glyph_cell || !display.eng_font || !display.han_initial_font ||
        !display.han_medial_font || !display.han_final_font)
        return SETUP_NO_MEMORY;
    std::memset(display.glyph_cell, 0, GLYPH_CELL_BYTES);

    // A path that does not fit cannot name a file that opens.
    if (!build_font_path(eng_font_name) || load_eng_font(display.font_dir_path) == -1)
        return SETUP_NO_ENG_FONT;
    if (!build_font_path(han_font_name) || load_han_font(display.font_dir_path) == -1)
        return SETUP_NO_HAN_FONT;

    display.symbol_hook = nullptr;
    display.hanja_hook = nullptr;
    set_video_mode(MODE_640X480X16);
    return SETUP_OK;
}

void display_shutdown() {
    release(display.glyph_cell);
    release(display.eng_font);
    release(display.han_initial_font);
    release(display.han_medial_font);
    release(display.han_final_font);
    release(display.symbol_font);
    set_video_mode(MODE_TEXT);
}

} // namespace hangul
