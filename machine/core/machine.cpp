/*
 * Each port access reaches its device at the current machine time; then the clock moves one unit,
 * a due busy turn goes to the host and a pending timer interrupt is delivered. Grid points of pit_
 * set one pending flag, which the delivery loop clears and answers through the timer vector.
 * Interrupts run on the caller's stack, at port accesses, idle runs and service calls. Handlers
 * may use the ports themselves, so these paths are re-entered, and handler_depth_ keeps interrupts
 * from nesting.
 */
#include "machine/core/machine.h"

#include <algorithm>

namespace machine {

namespace {

// Selector under which program handlers are addressed.
constexpr std::uint16_t PROGRAM_CODE_SELECTOR = 0x0008;

} // namespace

Machine::Machine() {
    attach_ports(Pit::FIRST_PORT, Pit::LAST_PORT, &pit_);
    attach_ports(PIC_COMMAND_PORT, PIC_COMMAND_PORT, &pic_);
    // Vectors start out zeroed, and run_handler does nothing for such a pointer; this entry makes
    // ticks count from the start.
    vectors_[TIMER_VECTOR] = BIOS_CLOCK_HANDLER;
}

Machine::~Machine() = default;

void Machine::attach_ports(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    port_ranges_.push_back({first, last, device});
}

void Machine::detach_ports(PortDevice* device) {
    std::erase_if(port_ranges_, [&](const PortRange& r) { return r.device == device; });
}

PortDevice* Machine::device_at(std::uint16_t port) const {
    // Searched from the newest range back, so an overlapping attachment hides an older one until
    // it is detached.
    for (auto it = port_ranges_.rbegin(); it != port_ranges_.rend(); ++it)
        if (port >= it->first && port <= it->last) return it->device;
    return nullptr;
}

void Machine::after_port_access() {
    advance_to(now_units_ + 1);
    if (now_units_ >= next_busy_turn_units_) [[unlikely]]
        busy_turn();
    service_interrupts();
}

void Machine::set_busy_turn_interval(Units interval) {
    busy_interval_units_ = interval;
    next_busy_turn_units_ = interval == 0 ? NO_BUSY_TURN : now_units_ + interval;
}

void Machine::busy_turn() {
    // Counted from now, not from the missed due time, so a long idle run yields one turn, not a
    // burst. Set before the call so that an interval the host chooses during its turn stands.
    next_busy_turn_units_ = now_units_ + busy_interval_units_;
    host_turn(HostTurn::busy, now_units_);
}

// A jump over several grid points leaves one pending interrupt: from 0 to 200000 with divisor
// 65536 passes three, and the next is due at 262144.
void Machine::advance_to(Units t) {
    if (t > now_units_) now_units_ = t;
    // take_due is false before the next grid point; most accesses end there.
    if (now_units_ >= pit_.next_irq_units() && pit_.take_due(now_units_)) irq0_pending_ = true;
}

std::uint8_t Machine::in8(std::uint16_t port) {
    PortDevice* d = device_at(port);
    // Read before the clock moves, since after_port_access may run a handler that uses the same
    // device.
    std::uint8_t v = d ? d->in8(port, now_units_) : 0xFF;
    after_port_access();
    return v;
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* d = device_at(port)) d->out8(port, value, now_units_);
    after_port_access();
}

std::uint16_t Machine::in16(std::uint16_t port) {
    PortDevice* d = device_at(port);
    std::uint16_t v = d ? d->in16(port, now_units_) : 0xFFFF;
    after_port_access();
    return v;
}

void Machine::out16(std::uint16_t port, std::uint16_t value) {
    if (PortDevice* d = device_at(port)) d->out16(port, value, now_units_);
    after_port_access();
}

void Machine::enable_interrupts() {
    interrupts_enabled_ = true;
    service_interrupts();
}

FarPointer Machine::far_pointer_to(Handler handler) {
    // A known handler gets its earlier pointer back. Entries are never removed, so the map size
    // gives a fresh offset: 0x1000, then 0x1100.
    for (const auto& [key, h] : program_handlers_)
        if (h == handler) return {key.second, key.first};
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
    bool saved = interrupts_enabled_;
    interrupts_enabled_ = false;
    // The depth holds off further interrupts even if the handler enables them itself.
    ++handler_depth_;
    run_handler(target);
    --handler_depth_;
    interrupts_enabled_ = saved;
}

void Machine::deliver_interrupts() {
    // A handler runs to its interrupt return before the next is taken.
    while (handler_depth_ == 0 && interrupts_enabled_ && irq0_pending_) {
        // Cleared first, because a grid point reached while the handler runs sets it again for the
        // next pass.
        irq0_pending_ = false;
        call_far_handler(vectors_[TIMER_VECTOR]);
    }
}

void Machine::clock_handler() {
    ++bios_ticks_;
    out8(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
}

void Machine::run_until(Units t) {
    host_turn(HostTurn::idle, t);
    advance_to(t);
    service_interrupts();
}

bool Machine::console_input_status() {
    service_interrupts();
    // The host may set console_key_waiting_ during this turn, so the flag is tested only
    // afterwards.
    host_turn(HostTurn::key_check, now_units_);
    if (console_key_waiting_) return true;
    run_until(std::max(now_units_, pit_.next_irq_units()));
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
