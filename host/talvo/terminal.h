// The terminal as TALVO's keyboard: keys are seen waiting but never read by
// the program; talvo takes them as its own commands (seeks, pause, volume,
// and in a playlist what comes next). Ctrl+C, Ctrl+\, SIGTERM and
// SIGHUP count as a key, so that the program's own shut-down gives the timer
// back whichever way a run ends; talvo then dies of the signal, as a shell
// loop expects (after Ctrl+\ it exits with 131, leaving no core file).
//
// Only a terminal whose foreground process group is ours is touched: in the
// background (started with &) or with standard input no terminal, the modes
// stay as they are and no key is ever seen, so a run ends by itself.
#pragma once

#include <cstddef>

#include <termios.h>

#include <string>

namespace host::talvo {

// fd is a terminal and our process group is in its foreground.
bool in_foreground(int fd);

// Columns of the terminal at fd less one, so that a line drawn in place
// never wraps; 79 when it says none.
std::size_t line_columns(int fd);

// Puts a terminal on standard input into non-canonical, no-echo mode for as
// long as it lives, when it is ours (see above); otherwise reads no keys.
class TerminalKeys {
public:
    TerminalKeys();
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Keys come from the terminal.
    bool reads_keys() const { return reads_; }
    // A key or the end of input is waiting on the terminal; nothing is read.
    // Never without a terminal of ours.
    bool key_waiting() const;
    // The keys waiting, read (one keystroke may be several bytes); empty
    // when none is waiting or at the end of input (at_end then set).
    std::string take_keys(bool& at_end);
    // The terminal's own settings back (also done on destruction).
    void restore();

private:
    bool reads_ = false;
    bool changed_ = false;
    termios saved_{};
};

// SIGINT, SIGQUIT, SIGTERM and SIGHUP become a stop request while it lives.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool requested();
    // The last stop signal that came, 0 for none.
    static int signal_number();
};

// 128 + the stop signal's number when one came, else code.
int exit_code_after_stop(int code);

// For main, once everything is restored: a talvo stopped by a signal dies of
// it with the default action (the shell sees 128 + N, and bash ends a loop
// only for a child that did so); otherwise returns code.
int end_as_stopped(int code);

} // namespace host::talvo
