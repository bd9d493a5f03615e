#include "host/common/signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace host::signals {

namespace {

constexpr std::array<int, 3> STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP};
// A process writes a few files at a time: its outputs, a text's copy, a
// collection's songs on every core.
constexpr std::size_t SLOTS = 128;
constexpr std::size_t PATH_BYTES = 1024;

// Taken by any thread, read by the handler: a slot's path is whole before
// it is marked ready, and the slot is freed before it is taken again.
enum SlotState : int { FREE, FILLING, READY };
struct Slot {
    std::atomic<int> state{FREE};
    char path[PATH_BYTES] = {};
};
std::array<Slot, SLOTS> slots;

volatile std::sig_atomic_t noted = 0;

void remove_temporaries() {
    for (Slot& slot : slots)
        if (slot.state.load() == READY) ::unlink(slot.path);
}

extern "C" void on_signal_die(int number) {
    remove_temporaries();
    std::signal(number, SIG_DFL);
    ::raise(number); // delivered as the handler returns
}

extern "C" void on_signal_note(int number) {
    remove_temporaries();
    noted = number;
}

void install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int number : STOP_SIGNALS) sigaddset(&action.sa_mask, number);
    for (int number : STOP_SIGNALS) ::sigaction(number, &action, nullptr);
}

} // namespace

std::size_t remember_temporary(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_BYTES) return 0;
    for (std::size_t i = 0; i < SLOTS; ++i) {
        Slot& slot = slots[i];
        int free = FREE;
        if (!slot.state.compare_exchange_strong(free, FILLING)) continue;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(READY);
        return i + 1;
    }
    return 0;
}

void forget_temporary(std::size_t slot) {
    if (slot >= 1 && slot <= SLOTS) slots[slot - 1].state.store(FREE);
}

void die_cleanly_on_signals() { install(on_signal_die); }

void note_signals() {
    noted = 0;
    install(on_signal_note);
}

int noted_signal() { return noted; }

int end_as_signalled(int code) {
    const int number = noted;
    if (number == 0) return code;
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // Whatever another thread began since the signal came.
    remove_temporaries();
    ::raise(number);
    return 128 + number; // not reached unless the signal is held off
}

} // namespace host::signals
