// How a program runs in the page. The page calls the program's main routine
// once (pt_main, an asynchronous export under Asyncify); whenever the
// machine waits for the page (a key, room in the audio queue, the end of a
// time budget) the program's stack is put aside and the page gets control
// back with the reason, and resumes the run when it is ready. Only one run
// is under way at a time in one instance of the module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace web {

// Why a run gave the page control back (the page's onSuspend gets it).
enum class RunState : int {
    budget_spent = 0,    // the page's time slice is used up: resume soon
    waiting_for_key = 1, // PLOM waits for a key with the buffer empty
    audio_full = 2,      // TALVO is as far ahead of the sound as it may be
};

// Hands control to the page until it resumes the run.
void suspend(RunState state);
// The page's time slice for the run, from now.
void set_budget_ms(double ms);
bool budget_spent();

// The host paths of the files the next run gets as DOS paths.
const std::vector<std::string>& run_files();
// The console output of the runs so far, not yet taken by the page.
void append_console(const char* bytes, std::size_t size);
bool run_under_way();

// The module's program, from a fresh start with run_files(); its exit status.
int run_program();

} // namespace web
