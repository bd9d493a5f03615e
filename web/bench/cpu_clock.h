// Included ahead of the benchmarks' own sources in their node builds:
// emscripten's C library has no process CPU clock (it reads 0), and a busy
// node process on its one thread spends the monotonic clock's time on it.
#pragma once

#include <time.h>

#undef CLOCK_PROCESS_CPUTIME_ID
#define CLOCK_PROCESS_CPUTIME_ID CLOCK_MONOTONIC
