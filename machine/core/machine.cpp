/*
 * Drives the emulated PC's clock, port bus and timer interrupt. A port access reaches its device
 * first, then moves the clock on, may give the host a busy turn, and last delivers a pending timer
 * interrupt through the vector table. Waiting for a key moves the clock in one step instead, after
 * telling the host how far. Both ways share the state in s_, where a due timer only sets a flag
 * until interrupts are enabled and no handler is running.
 */
#include "machine/core/machine.h"

#include <algorithm>

namespace machine {

namespace {

// Selector under which program handlers are addressed.
constexpr std::uint16_t PROGRAM_CODE_SELECTOR = 0x0008;

} // namespace

Machine::Machine() {
    // The bus keeps pointers into s_; load_state assigns over s_ in place, so they stay valid.
    attach_ports(Pit::FIRST_PORT, Pit::LAST_PORT, &s_.pit);
    attach_ports(PIC_COMMAND_PORT, PIC_COMMAND_PORT, &s_.pic);
    s_.vectors[TIMER_VECTOR] = BIOS_CLOCK_HANDLER;
}

Machine::~Machine() = default;

void Machine::attach_ports(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    port_ranges_.push_back({first, last, device});
}

void Machine::detach_ports(PortDevice* device) {
    std::erase_if(port_ranges_, [&](const PortRange& r) { return r.device == device; });
}

PortDevice* Machine::device_at(std::uint16_t port) const {
    // Searched newest first, so a later attachment hides an earlier one on the same port.
    for (auto it = port_ranges_.rbegin(); it != port_ranges_.rend(); ++it)
        if (port >= it->first && port <= it->last) return it->device;
    return nullptr;
}

// An access costs one unit, charged after the device has seen the old time.
void Machine::after_port_access() {
    advance_to(s_.now_units + 1);
    if (s_.now_units >= s_.next_busy_turn_units) [[unlikely]]
        busy_turn();
    service_interrupts();
}

void Machine::set_busy_turn_interval(Units interval) {
    s_.busy_interval_units = interval;
    s_.next_busy_turn_units = interval == 0 ? MachineState::NO_BUSY_TURN : s_.now_units + interval;
}

void Machine::busy_turn() {
    // Set before the host is called, so port accesses made in its turn don't start another at
    // once. Missed turns are not made up: with interval 100, a turn due at 200 but taken at 250
    // puts the next at 350.
    s_.next_busy_turn_units = s_.now_units + s_.busy_interval_units;
    host_turn(HostTurn::busy, s_.now_units);
}

void Machine::advance_to(Units t) {
    if (t > s_.now_units) s_.now_units = t;
    // take_due is false before the next grid point; most accesses end there.
    if (s_.now_units >= s_.pit.next_irq_units() && s_.pit.take_due(s_.now_units)) s_.irq0_pending = true;
}

std::uint8_t Machine::in8(std::uint16_t port) {
    PortDevice* d = device_at(port);
    std::uint8_t v = d ? d->in8(port, s_.now_units) : 0xFF;
    after_port_access();
    return v;
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* d = device_at(port)) d->out8(port, value, s_.now_units);
    after_port_access();
}

std::uint16_t Machine::in16(std::uint16_t port) {
    PortDevice* d = device_at(port);
    std::uint16_t v = d ? d->in16(port, s_.now_units) : 0xFFFF;
    after_port_access();
    return v;
}

void Machine::out16(std::uint16_t port, std::uint16_t value) {
    if (PortDevice* d = device_at(port)) d->out16(port, value, s_.now_units);
    after_port_access();
}

void Machine::enable_interrupts() {
    s_.interrupts_enabled = true;
    service_interrupts();
}

FarPointer Machine::far_pointer_to(Handler handler) {
    for (const auto& [key, h] : program_handlers_)
        if (h == handler) return {key.second, key.first};
    // Entries are never removed, so the map's size gives a fresh offset: 0x1000 for the first
    // handler, 0x1100 for the second.
    FarPointer p{static_cast<std::uint32_t>(0x1000 + 0x100 * program_handlers_.size()),
                 PROGRAM_CODE_SELECTOR};
    program_handlers_[{p.selector, p.offset}] = handler;
    return p;
}

void Machine::run_handler(FarPointer target) {
    if (target == BIOS_CLOCK_HANDLER) {
        clock_handler();
        return;
    }
    auto it = program_handlers_.find({target.selector, target.offset});
    if (it != program_handlers_.end()) it->second();
    // Any other address holds an interrupt return.
}

void Machine::call_far_handler(FarPointer target) {
    // The handler may enable interrupts itself; handler_depth still holds back nested delivery,
    // and the caller's flag returns afterwards.
    bool saved = s_.interrupts_enabled;
    s_.interrupts_enabled = false;
    ++s_.handler_depth;
    run_handler(target);
    --s_.handler_depth;
    s_.interrupts_enabled = saved;
}

void Machine::deliver_interrupts() {
    // A handler runs to its interrupt return before the next is taken.
    while (s_.handler_depth == 0 && s_.interrupts_enabled && s_.irq0_pending) {
        // Cleared before the call, so a tick falling due inside the handler is kept for the next
        // pass.
        s_.irq0_pending = false;
        call_far_handler(s_.vectors[TIMER_VECTOR]);
    }
}

void Machine::clock_handler() {
    ++s_.bios_ticks;
    out8(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
}

void Machine::run_until(Units t) {
    host_turn(HostTurn::idle, t);
    advance_to(t);
    service_interrupts();
}

bool Machine::console_input_status() {
    service_interrupts();
    host_turn(HostTurn::key_check, s_.now_units);
    if (s_.console_key_waiting) return true;
    // The max keeps the target from lying behind the clock.
    run_until(std::max(s_.now_units, s_.pit.next_irq_units()));
    return false;
}

void Machine::console_write(const char* bytes, std::size_t size) {
    dos_.append_console(bytes, size);
    if (hooks_.console_out) hooks_.console_out(bytes, size, dos_.console_attribute());
}

void Machine::set_interrupt_service(std::uint8_t vector, InterruptService* service) {
    services_[vector] = service;
}

void Machine::software_interrupt(std::uint8_t vector, Registers& regs) {
    service_interrupts();
    if (InterruptService* s = services_[vector]) s->call(regs);
}

} // namespace machine
