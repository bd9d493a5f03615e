// Every platform call forwards to the attached machine; no device logic here.
#include "platform/platform.h"

#include <cstring>

#include "machine/core/machine.h"
#include "machine/video/vga_memory.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace platform {

namespace {
machine::Machine* attached = nullptr;

machine::Machine& m() {
    attached->service_interrupts();
    return *attached;
}
} // namespace

void attach(machine::Machine* machine) { attached = machine; }
machine::Machine& current_machine() { return *attached; }

std::uint8_t port_in(std::uint16_t port) { return m().in8(port); }
void port_out(std::uint16_t port, std::uint8_t value) { m().out8(port, value); }
void port_out16(std::uint16_t port, std::uint16_t value) { m().out16(port, value); }

void disable_interrupts() { attached->disable_interrupts(); }
void enable_interrupts() { attached->enable_interrupts(); }
FarPointer get_interrupt_vector(std::uint8_t vector) {
    auto p = m().get_vector(vector);
    return {p.offset, p.selector};
}
void set_interrupt_vector(std::uint8_t vector, FarPointer handler) {
    m().set_vector(vector, {handler.offset, handler.selector});
}
FarPointer handler_address(InterruptHandler handler) {
    auto p = m().far_pointer_to(handler);
    return {p.offset, p.selector};
}
void call_far_handler(FarPointer handler) {
    attached->call_far_handler({handler.offset, handler.selector});
}

int dos_open(const char* path, OpenMode mode) {
    return m().dos().open(path, mode == OpenMode::read ? machine::DosOpenMode::read
                                                       : machine::DosOpenMode::write);
}
std::int32_t dos_read(int handle, void* buffer, std::int32_t count) {
    return m().dos().read(handle, buffer, count);
}
std::int32_t dos_write(int handle, const void* buffer, std::int32_t count) {
    return m().dos().write(handle, buffer, count);
}
std::int32_t dos_seek(int handle, std::int32_t offset, int whence) {
    return static_cast<std::int32_t>(m().dos().seek(handle, offset, whence));
}
void dos_close(int handle) { m().dos().close(handle); }

void console_write(const char* bytes, std::size_t size) { m().console_write(bytes, size); }
void console_write(const char* text) { console_write(text, std::strlen(text)); }
void console_set_attribute(std::uint8_t attribute) { m().dos().set_console_attribute(attribute); }
bool console_input_status() { return attached->console_input_status(); }

const char* dos_program_path() { return m().dos().program_path.c_str(); }

void* dos_alloc(std::size_t bytes) { return m().dos().heap_alloc(bytes); }
void dos_free(void* block) { m().dos().heap_free(block); }
std::uint16_t dos_psp_segment() { return m().dos().psp_segment; }
std::uint16_t dos_mcb_size(std::uint16_t mcb_segment) { return m().dos().mcb_size(mcb_segment); }
bool dos_allocate_paragraphs(std::uint16_t paragraphs, std::uint16_t* segment_or_error,
                             std::uint16_t* largest) {
    auto r = m().dos().allocate_paragraphs(paragraphs);
    if (segment_or_error) *segment_or_error = r.segment_or_error;
    if (largest) *largest = r.largest_free;
    return r.ok;
}

void bios_interrupt(std::uint8_t vector, BiosRegisters& regs) {
    machine::Registers r{regs.ax, regs.bx, regs.cx, regs.dx, regs.zero_flag, regs.carry_flag};
    m().software_interrupt(vector, r);
    regs = {r.ax, r.bx, r.cx, r.dx, r.zero_flag, r.carry_flag};
}

// The display calls come once or twice for every byte drawn: the machine's
// display memory path is inline, and a due interrupt is taken out of line.
namespace {
std::uint8_t read_display(std::uint16_t offset) {
    auto* vram = attached->display_memory();
    return vram ? vram->read(offset) : 0xFF;
}
void write_display(std::uint16_t offset, std::uint8_t value) {
    if (auto* vram = attached->display_memory()) vram->write(offset, value);
}
[[gnu::noinline]] std::uint8_t read_display_after_interrupts(std::uint16_t offset) {
    attached->service_interrupts();
    return read_display(offset);
}
[[gnu::noinline]] void write_display_after_interrupts(std::uint16_t offset, std::uint8_t value) {
    attached->service_interrupts();
    write_display(offset, value);
}
} // namespace

std::uint8_t vram_read(std::uint16_t offset) {
    if (attached->interrupt_deliverable()) [[unlikely]]
        return read_display_after_interrupts(offset);
    return read_display(offset);
}
void vram_write(std::uint16_t offset, std::uint8_t value) {
    if (attached->interrupt_deliverable()) [[unlikely]]
        return write_display_after_interrupts(offset, value);
    write_display(offset, value);
}

void vram_read_then_write(std::uint16_t offset, std::uint16_t stride, std::int16_t count,
                          std::int16_t rows, const std::uint8_t* values,
                          std::uint16_t values_stride) {
    if (count <= 0 || rows <= 0) return;
    // As before the first read; display accesses change nothing an interrupt
    // waits on, so none can fall due later in the block.
    attached->service_interrupts();
    if (auto* vram = attached->display_memory())
        vram->read_then_write(offset, stride, static_cast<std::size_t>(count),
                              static_cast<std::size_t>(rows), values, values_stride);
}

} // namespace platform
