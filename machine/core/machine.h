// The emulated PC: one clock, the port bus, the interrupt vectors and the
// services the programs reach through platform/. Devices plug in at their
// port addresses; the host supplies the outside world through HostHooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/dos.h"
#include "machine/core/port_device.h"
#include "machine/core/pic.h"
#include "machine/core/pit.h"

namespace machine {

// machine/video's display memory, which a VGA attaches.
class DisplayMemory;

// Register values of a software interrupt call (INT 10h, INT 16h ...).
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    bool zero_flag = false;
    bool carry_flag = false;
};

// A BIOS service reached by a software interrupt.
class InterruptService {
public:
    virtual ~InterruptService() = default;
    virtual void call(Registers& regs) = 0;
};

// A protected-mode far pointer: 32-bit offset, then 16-bit selector.
struct FarPointer {
    std::uint32_t offset = 0;
    std::uint16_t selector = 0;
    friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

using Handler = void (*)();

// Why the machine hands the host a turn. The host is called only through
// these turns while a program runs; what it does there (present a screen,
// type keys, wait for real time, count a time budget) is its own business.
enum class HostTurn : std::uint8_t {
    // The program runs on: every busy interval of machine time (see
    // set_busy_turn_interval), from inside a port access.
    busy,
    // The program looks for a key (BIOS keyboard, DOS input status); the
    // host may type keys or say a console key is there now.
    key_check,
    // The program waits for a key and the BIOS buffer is empty; the host
    // types one now, or has none left to give.
    key_wait,
    // The clock is about to run idle up to t; a real-time host waits here
    // until t is due.
    idle,
};

// What the host supplies.
struct HostHooks {
    // The host's turn, at machine time t (for idle: the time the clock runs to).
    std::function<void(HostTurn turn, Units t)> turn;
    // Console output, with the text attribute in force (background << 4 | fg).
    std::function<void(const char* bytes, std::size_t size, std::uint8_t attribute)> console_out;
};

// The machine's running state as one value: the clock, the timer and the
// interrupt controller, the vectors, the interrupt and console flags, the
// next busy turn. Loading a saved one at a host turn puts the machine back
// where it was then. What is wired to it is not in it: the devices on the
// bus, the host's hooks, the services, the display memory and DOS (its
// drives, open files, heap and console text).
struct MachineState {
    static constexpr Units NO_BUSY_TURN = ~Units{0};

    Units now_units = 0;
    Pit pit;
    Pic pic;
    std::array<FarPointer, 256> vectors{};
    bool console_key_waiting = false;
    Units busy_interval_units = 0;
    Units next_busy_turn_units = NO_BUSY_TURN;
    bool interrupts_enabled = true;
    bool irq0_pending = false;
    int handler_depth = 0;
    std::uint32_t bios_ticks = 0;
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- clock ---------------------------------------------------------
    Units now() const { return s_.now_units; }

    // --- running state --------------------------------------------------------
    const MachineState& state() const { return s_; }
    // Only at a host turn taken where the program's own state was saved with
    // it (the devices keep their wiring; their running state comes back).
    void load_state(const MachineState& state) { s_ = state; }

    // --- port bus --------------------------------------------------------
    // Ports first..last belong to the device from now on (later attachments win).
    void attach_ports(std::uint16_t first, std::uint16_t last, PortDevice* device);
    void detach_ports(PortDevice* device);
    std::uint8_t in8(std::uint16_t port);
    void out8(std::uint16_t port, std::uint8_t value);
    std::uint16_t in16(std::uint16_t port);
    void out16(std::uint16_t port, std::uint16_t value);

    // --- interrupts --------------------------------------------------------
    void disable_interrupts() { s_.interrupts_enabled = false; }
    void enable_interrupts();
    bool interrupts_enabled() const { return s_.interrupts_enabled; }
    FarPointer get_vector(std::uint8_t vector) const { return s_.vectors[vector]; }
    void set_vector(std::uint8_t vector, FarPointer target) { s_.vectors[vector] = target; }
    // Gives a program function an address that vectors can hold.
    FarPointer far_pointer_to(Handler handler);
    // Calls a handler as an interrupt does: flags saved, interrupts off,
    // flags restored by its interrupt return.
    void call_far_handler(FarPointer target);
    // Delivers a pending timer interrupt if interrupts are enabled and no
    // handler is running. Every platform call passes through here.
    void service_interrupts() {
        if (interrupt_deliverable()) [[unlikely]]
            deliver_interrupts();
    }
    bool interrupt_deliverable() const {
        return s_.irq0_pending && s_.interrupts_enabled && s_.handler_depth == 0;
    }
    // BIOS tick count kept by the machine's own clock handler.
    std::uint32_t bios_ticks() const { return s_.bios_ticks; }

    // The DOS console input status service: delivers a pending interrupt,
    // gives the host a key check, then, with no console key waiting, runs
    // the clock to the next timer interrupt, delivers it and reports no key.
    bool console_input_status();
    // Whether a key is at the DOS console; the host sets it (in its key check).
    void set_console_key_waiting(bool waiting) { s_.console_key_waiting = waiting; }
    // Runs the clock idle to machine time t (no later than the next timer
    // interrupt is the caller's business), raising what falls due.
    void run_until(Units t);

    // Console output (DOS): recorded, and handed to the host.
    void console_write(const char* bytes, std::size_t size);

    // --- devices and services -----------------------------------------------
    Pit& pit() { return s_.pit; }
    Pic& pic() { return s_.pic; }
    std::uint32_t eoi_count() const { return s_.pic.eoi_count(); }
    Dos& dos() { return dos_; }
    HostHooks& hooks() { return hooks_; }
    // Calls the host's turn hook, if there is one.
    void host_turn(HostTurn turn, Units t) {
        if (hooks_.turn) hooks_.turn(turn, t);
    }
    // A busy turn every interval units of machine time from now; 0: none.
    void set_busy_turn_interval(Units interval);
    // Display memory at segment A000h (a VGA's planes), or none.
    void set_display_memory(DisplayMemory* memory) { display_memory_ = memory; }
    DisplayMemory* display_memory() { return display_memory_; }
    void set_interrupt_service(std::uint8_t vector, InterruptService* service);
    // Software interrupt: the service attached to the vector, or nothing
    // (registers unchanged) when none is attached.
    void software_interrupt(std::uint8_t vector, Registers& regs);

private:
    struct PortRange {
        std::uint16_t first, last;
        PortDevice* device;
    };
    PortDevice* device_at(std::uint16_t port) const;
    void after_port_access();
    void advance_to(Units t);
    void run_handler(FarPointer target);
    void deliver_interrupts();
    void clock_handler();
    void busy_turn();

    MachineState s_;
    std::vector<PortRange> port_ranges_;
    Dos dos_;
    HostHooks hooks_;
    DisplayMemory* display_memory_ = nullptr;
    std::array<InterruptService*, 256> services_{};
    std::map<std::pair<std::uint16_t, std::uint32_t>, Handler> program_handlers_;
};

// Where the BIOS keeps its own timer handler (F000:FEA5 in every PC BIOS).
inline constexpr FarPointer BIOS_CLOCK_HANDLER{0xFEA5, 0xF000};

} // namespace machine
