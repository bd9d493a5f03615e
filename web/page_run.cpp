#include "web/page_run.h"

#include <emscripten/emscripten.h>
#include <sys/stat.h>

extern "C" void page_suspend(int state); // page_library.js

namespace web {

namespace {

struct PageRun {
    std::vector<std::string> files;
    std::string console;
    double deadline_ms = 0;
    bool under_way = false;
    int exit_status = -1;
};
PageRun page;

// emscripten's C library starts with a umask of 777, which leaves a file
// written under a temporary name and then given the usual mode of a new
// file (WAV, PLOM.CFG) unreadable to the page; a Unix process starts with 022.
[[maybe_unused]] const mode_t unix_umask = (::umask(022), 022);

} // namespace

void suspend(RunState state) { page_suspend(static_cast<int>(state)); }
void set_budget_ms(double ms) { page.deadline_ms = emscripten_get_now() + ms; }
bool budget_spent() { return emscripten_get_now() >= page.deadline_ms; }
const std::vector<std::string>& run_files() { return page.files; }
void append_console(const char* bytes, std::size_t size) { page.console.append(bytes, size); }
bool run_under_way() { return page.under_way; }

} // namespace web

// The C API both modules share; the page reaches it through ccall.
extern "C" {

// Files for the next run (host paths in the module's file system).
EMSCRIPTEN_KEEPALIVE void pt_clear_files() { web::page.files.clear(); }
EMSCRIPTEN_KEEPALIVE void pt_add_file(const char* host_path) {
    web::page.files.emplace_back(host_path ? host_path : "");
}

EMSCRIPTEN_KEEPALIVE void pt_set_budget_ms(double ms) { web::set_budget_ms(ms); }

// Runs the program to its end, suspending on the way; its exit status, or
// -1 when a run is already under way.
EMSCRIPTEN_KEEPALIVE int pt_main() {
    if (web::page.under_way) return -1;
    web::page.under_way = true;
    web::page.exit_status = web::run_program();
    web::page.under_way = false;
    return web::page.exit_status;
}
EMSCRIPTEN_KEEPALIVE int pt_run_under_way() { return web::page.under_way ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int pt_exit_status() { return web::page.exit_status; }

// Console output not yet taken: its bytes, then pt_console_take to drop them.
EMSCRIPTEN_KEEPALIVE const char* pt_console_data() {
    return web::page.console.data();
}
EMSCRIPTEN_KEEPALIVE int pt_console_size() {
    return static_cast<int>(web::page.console.size());
}
EMSCRIPTEN_KEEPALIVE void pt_console_take() {
    web::page.console.clear();
}

} // extern "C"
