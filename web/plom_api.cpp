// PLOM's module: the viewer on its PC, with the page as keyboard and screen.
// The program directory C:\PLOM is /plom in the module's file system (the
// fonts and PLOM.CFG, which the page writes and reads); texts are host
// paths, made ready as the native front end makes them (UTF-8 and EUC-KR
// read into a converted copy that the program opens under the text's name)
// and reaching the program as Z:\ paths.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/screenshot.h"
#include "host/plom/plom_pc.h"
#include "host/plom/text_file.h"
#include "machine/video/bios_keystrokes.h"
#include "web/page_run.h"

namespace web {

namespace {

constexpr char PROGRAM_DIR[] = "/plom";

// Modifier bits of plom_key.
constexpr int MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4, MOD_NUM_LOCK = 8, MOD_CAPS_LOCK = 16;

// How often a long redraw lets the page draw and take keys, in machine
// time (about 14 ms): the page's slice is looked at then and at every look
// for a key.
constexpr machine::Units BUSY_TURN_UNITS = 16384;

struct PlomPage {
    std::unique_ptr<host::plom::PlomPc> pc;
    // No more keys: the program gets Esc from its next wait on.
    bool closing = false;
    std::vector<std::uint8_t> screen_rgba;
    std::vector<host::plom::PreparedText> texts; // while the run reads them
    std::string notes;                           // the front end's words on them
    host::plom::EncodingChoice encoding;         // of the next run's texts; none is auto
};
PlomPage page;

} // namespace

int run_program() {
    host::plom::RunOptions options;
    options.program_dirs = host::plom::single_program_dir(PROGRAM_DIR);
    page.pc = std::make_unique<host::plom::PlomPc>(options);
    page.closing = false;
    auto& pc = *page.pc;
    page.texts.clear();
    page.notes.clear();
    std::vector<host::plom::HostFile> files;
    for (const std::string& path : run_files()) {
        page.texts.push_back(host::plom::prepare_text(path, page.encoding));
        files.push_back(page.texts.back().file);
        for (const std::string& note : page.texts.back().notes) page.notes += note + "\n";
    }
    pc.set_files(files);
    pc.runner.set_console(
        [](const char* bytes, std::size_t size, std::uint8_t) { append_console(bytes, size); });
    pc.runner.set_turn_hook([&pc](machine::HostTurn turn, machine::Units) {
        switch (turn) {
        case machine::HostTurn::key_wait:
            while (pc.keyboard.waiting() == 0 && !page.closing) suspend(RunState::waiting_for_key);
            break;
        case machine::HostTurn::key_check:
        case machine::HostTurn::busy:
            if (budget_spent()) suspend(RunState::budget_spent);
            break;
        case machine::HostTurn::idle: break;
        }
    });
    pc.machine().set_busy_turn_interval(BUSY_TURN_UNITS);
    return pc.run();
}

} // namespace web

extern "C" {

// A key of the page's keyboard: its PC scan code, whether it is on the
// separate cursor block (grey), and the modifier bits. False when it gives
// no keystroke or the buffer is full.
EMSCRIPTEN_KEEPALIVE int plom_key(int scan, int grey, int mods) {
    if (!web::page.pc || scan < 0 || scan > 0xFF) return 0;
    auto& keyboard = web::page.pc->keyboard;
    std::uint16_t shift_status = 0;
    if (mods & web::MOD_SHIFT) shift_status |= 0x0002;
    if (mods & web::MOD_CTRL) shift_status |= 0x0104;
    if (mods & web::MOD_ALT) shift_status |= 0x0208;
    if (mods & web::MOD_NUM_LOCK) shift_status |= 0x0020;
    if (mods & web::MOD_CAPS_LOCK) shift_status |= 0x0040;
    keyboard.shift_status = shift_status;
    const auto code = static_cast<std::uint8_t>(scan);
    const machine::PcKey* key = grey ? machine::grey_key(code) : machine::pc_key(code);
    if (!key) return 0;
    machine::PcModifiers m;
    m.shift = (mods & web::MOD_SHIFT) != 0;
    m.ctrl = (mods & web::MOD_CTRL) != 0;
    m.alt = (mods & web::MOD_ALT) != 0;
    m.num_lock = (mods & web::MOD_NUM_LOCK) != 0;
    m.caps_lock = (mods & web::MOD_CAPS_LOCK) != 0;
    const std::uint16_t keystroke = machine::pc_keystroke(*key, m);
    return keystroke != 0 && keyboard.push_keystroke(keystroke) ? 1 : 0;
}

// A raw BIOS keystroke word (scan code << 8 | character).
EMSCRIPTEN_KEEPALIVE int plom_keystroke(int keystroke) {
    if (!web::page.pc) return 0;
    return web::page.pc->keyboard.push_keystroke(static_cast<std::uint16_t>(keystroke)) ? 1 : 0;
}

// Ends the run the program's own way: Esc now, and at every wait after.
EMSCRIPTEN_KEEPALIVE void plom_close() {
    web::page.closing = true;
    if (!web::page.pc) return;
    web::page.pc->keyboard.clear();
    web::page.pc->keyboard.push_keystroke(machine::KEYSTROKE_ESC);
}

// The 640 x 480 screen in the mode's palette, row after row, as the RGBA
// bytes of a canvas's image data; null while the screen is not in the
// 16-colour graphics mode.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* plom_screen_rgba() {
    if (!web::page.pc || web::page.pc->vga.mode() != machine::VGA_MODE_640X480X16) return nullptr;
    const std::vector<std::uint8_t> pixels = web::page.pc->vga.screen_pixels();
    auto& rgba = web::page.screen_rgba;
    rgba.resize(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t rgb = host::MODE12H_PALETTE[pixels[i] & 0x0F];
        rgba[4 * i] = static_cast<std::uint8_t>(rgb >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(rgb);
        rgba[4 * i + 3] = 0xFF;
    }
    return rgba.data();
}

// The encoding of the next run's texts, as plom's --encoding: 0 auto, 1
// Johab, 2 UTF-8, 3 EUC-KR. False for anything else.
EMSCRIPTEN_KEEPALIVE int plom_set_encoding(int choice) {
    constexpr std::array<host::plom::EncodingChoice, 4> CHOICES = {
        std::nullopt, host::TextEncoding::johab, host::TextEncoding::utf8,
        host::TextEncoding::euc_kr};
    if (choice < 0 || choice >= static_cast<int>(CHOICES.size())) return 0;
    web::page.encoding = CHOICES[static_cast<std::size_t>(choice)];
    return 1;
}

// What the front end said of the texts of the last run (which encoding it
// read and converted, characters and bytes shown as '?', lines past the
// viewer's 750), a line each.
EMSCRIPTEN_KEEPALIVE const char* plom_text_notes() { return web::page.notes.c_str(); }

} // extern "C"
