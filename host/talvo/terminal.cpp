#include "host/talvo/terminal.h"

#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace host::talvo {

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int number) { stop_signal = number; }

constexpr std::array<int, 4> STOP_SIGNALS{SIGINT, SIGQUIT, SIGTERM, SIGHUP};
std::array<struct sigaction, STOP_SIGNALS.size()> previous_actions{};

} // namespace

std::size_t line_columns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 79;
    return std::max<std::size_t>(size.ws_col, 2) - 1;
}

bool in_foreground(int fd) {
    if (::isatty(fd) != 1) return false;
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground >= 0 && foreground == ::getpgrp();
}

TerminalKeys::TerminalKeys() {
    // In the background, tcsetattr would stop us (SIGTTOU) and reads would too (SIGTTIN).
    if (!in_foreground(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    reads_ = true;
    termios raw = saved_;
    // Keys arrive one at a time and are not shown; Ctrl+C and Ctrl+\ still
    // signal. Ctrl+Z is a key like any other, as under DOS: stopped in the
    // background, the program would leave the terminal raw for the shell.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    changed_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() { restore(); }

void TerminalKeys::restore() {
    // TCSANOW, not TCSAFLUSH: the waiting key must stay for the shell.
    if (changed_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    changed_ = false;
}

bool TerminalKeys::key_waiting() const {
    if (!reads_) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    timeval no_wait{0, 0};
    int n = ::select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &no_wait);
    if (n < 0) return errno != EINTR; // no usable input at all: as at its end
    return n > 0;
}

std::string TerminalKeys::take_keys(bool& at_end) {
    at_end = false;
    std::string keys;
    while (key_waiting()) {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            at_end = keys.empty();
            break;
        }
        keys.append(buffer, static_cast<std::size_t>(n));
    }
    return keys;
}

StopSignals::StopSignals() {
    stop_signal = 0;
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < STOP_SIGNALS.size(); ++i)
        ::sigaction(STOP_SIGNALS[i], &action, &previous_actions[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < STOP_SIGNALS.size(); ++i)
        ::sigaction(STOP_SIGNALS[i], &previous_actions[i], nullptr);
}

bool StopSignals::requested() { return stop_signal != 0; }

int StopSignals::signal_number() { return stop_signal; }

int exit_code_after_stop(int code) {
    return stop_signal != 0 ? 128 + stop_signal : code;
}

int end_as_stopped(int code) {
    const int number = stop_signal;
    if (number == 0) return code;
    // Ctrl+\'s own action would leave a core file behind.
    if (number == SIGQUIT) return 128 + number;
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    return 128 + number; // not reached unless the signal is held off
}

} // namespace host::talvo
