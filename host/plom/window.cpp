#include "host/plom/window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/data_files.h"
#include "host/common/png_writer.h"
#include "host/common/screenshot.h"
#include "host/common/signals.h"
#include "host/common/text_encoding.h"
#include "host/plom/console.h"
#include "host/plom/sdl_keys.h"
#include "machine/video/bios_keystrokes.h"

namespace host::plom {

namespace fs = std::filesystem;

namespace {

constexpr char USAGE[] =
    "Usage: plom [--encoding ENC] TEXTFILE\n"
    "Shows a Korean text file in PLOM in a window.\n"
    "  --encoding ENC  the text's encoding: auto (the default), johab, utf-8 or\n"
    "                  euc-kr; other than Johab it is shown converted to Johab\n"
    "In the window: F11 or Alt+Enter switches to full screen, Ctrl+F5 saves the\n"
    "screen as plom-0001.png ... in the current folder, the mouse wheel scrolls,\n"
    "a file dropped on the window is shown next; closing the window is Esc.\n"
    "Settings (Alt+S) are kept in $XDG_CONFIG_HOME/plomtalvo/PLOM.CFG\n"
    "(~/.config/plomtalvo/PLOM.CFG). Arguments go to the program as DOS paths\n"
    "(Z:\\...); one starting with '-' comes after \"--\".\n";

constexpr int WIDTH = machine::VGA_WIDTH;
constexpr int HEIGHT = machine::VGA_HEIGHT;
constexpr int DEFAULT_REFRESH_HZ = 60;
// Machine time between two looks at the host clock while the program draws
// (a unit a port access).
constexpr machine::Units DRAWING_TURN_UNITS = 256;
// How long the title bar says where a screenshot went.
constexpr Uint64 TITLE_NOTE_MS = 3000;
constexpr int WHEEL_LINES_PER_NOTCH = 3;
constexpr std::uint8_t SCAN_UP = 0x48;
constexpr std::uint8_t SCAN_DOWN = 0x50;
// SDL's drivers that show nothing: only when SDL_VIDEODRIVER asks for them.
constexpr const char* INVISIBLE_DRIVERS[] = {"offscreen", "dummy"};

constexpr char NO_DISPLAY[] = "no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                              "plom-render works without one";

bool is_set(const char* value) { return value && *value; }

} // namespace

SDL_Rect screen_rect(int window_width, int window_height) {
    const int scale = std::max(1, std::min(window_width / WIDTH, window_height / HEIGHT));
    const int w = WIDTH * scale, h = HEIGHT * scale;
    return {(window_width - w) / 2, (window_height - h) / 2, w, h};
}

std::optional<std::string> no_display_message(const char* display, const char* wayland_display,
                                              const char* sdl_videodriver) {
    if (is_set(display) || is_set(wayland_display) || is_set(sdl_videodriver)) return std::nullopt;
    return std::string(NO_DISPLAY);
}

std::string window_title(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    if (!is_utf8(name)) {
        // Byte by byte: ASCII stays, the rest is '?', so SDL gets UTF-8.
        for (char& c : name)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return name.empty() ? "PLOM" : "PLOM \xE2\x80\x94 " + name;
}

namespace {
fs::path screenshot_name(unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "plom-%04u.png", number);
    return name;
}
} // namespace

Result<fs::path> claim_screenshot_path(const fs::path& dir) { return claim_free_name(dir, screenshot_name); }

Window::~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::start_run(const std::string& path) {
    file_ = path;
    ending_ = false;
    if (window_) show_title();
}

std::optional<std::string> Window::take_dropped_file() {
    std::optional<std::string> file = std::move(dropped_);
    dropped_.reset();
    return file;
}

void Window::take_turn(machine::HostTurn turn) {
    switch (turn) {
    case machine::HostTurn::key_wait: wait_for_key(); break;
    case machine::HostTurn::key_check:
        if (!ending_) pc_.keyboard.shift_status = bios_shift_status(SDL_GetModState());
        while_drawing();
        break;
    case machine::HostTurn::busy: while_drawing(); break;
    case machine::HostTurn::idle: break;
    }
}

bool Window::open() {
    if (window_) return true;
    if (failed_ || closed_) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("cannot open a window");
    sdl_started_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!is_set(std::getenv("SDL_VIDEODRIVER")) && driver)
        for (const char* invisible : INVISIBLE_DRIVERS)
            if (std::string_view(driver) == invisible) {
                std::fprintf(stderr, "plom: no display could be opened; plom-render works "
                                     "without one\n");
                failed_ = true;
                return false;
            }
    SDL_Rect usable{0, 0, WIDTH, HEIGHT};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int scale = std::max(1, std::min(usable.w / WIDTH, (usable.h - 64) / HEIGHT));
    window_ = SDL_CreateWindow(window_title(file_).c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, WIDTH * scale, HEIGHT * scale,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) return fail("cannot open a window");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return fail("cannot draw into the window");
    // Smaller, the screen would have to shrink by a fraction and blur. Set
    // after the renderer: an OpenGL one recreates the X11 window, and the new
    // one would not carry the hint that keeps the window manager at this size.
    SDL_SetWindowMinimumSize(window_, WIDTH, HEIGHT);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 WIDTH, HEIGHT);
    if (!texture_) return fail("cannot draw into the window");
    SDL_DisplayMode mode;
    const int hz = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : DEFAULT_REFRESH_HZ;
    frame_ms_ = static_cast<Uint64>(std::max(1, 1000 / hz));
    return true;
}

bool Window::fail(const char* what) {
    std::fprintf(stderr, "plom: %s: %s\n", what, SDL_GetError());
    failed_ = true;
    return false;
}

// The program waits for a key and the buffer is empty. Returning with it
// still empty gives the program Esc.
void Window::wait_for_key() {
    if (!open()) return;
    present(true);
    while (!closed_ && pc_.keyboard.waiting() == 0) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100)) handle(event);
        notice_signal();
        while (SDL_PollEvent(&event)) handle(event);
        if (note_until_ms_ != 0 && SDL_GetTicks64() >= note_until_ms_) show_title();
    }
}

// The program is drawing or looking for a key: keep the window alive.
void Window::while_drawing() {
    if (!window_ || closed_) return;
    const Uint64 now = SDL_GetTicks64();
    if (now - last_present_ms_ < frame_ms_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    notice_signal();
    if (note_until_ms_ != 0 && now >= note_until_ms_) show_title();
    present();
}

void Window::notice_signal() {
    if (closed_ || signals::noted_signal() == 0) return;
    closed_ = true;
    end_run();
}

// shot: also save the window as shown (PLOM_WINDOW_SHOT), read back before
// the buffers are swapped.
void Window::present(bool shot) {
    last_present_ms_ = SDL_GetTicks64();
    if (pc_.vga.mode() == machine::VGA_MODE_640X480X16) {
        shown_ = pc_.vga.screen_pixels();
        const std::vector<std::uint8_t>& pixels = shown_;
        void* data = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &data, &pitch) == 0) {
            for (int y = 0; y < HEIGHT; ++y) {
                auto* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(data) +
                                                      static_cast<std::ptrdiff_t>(y) * pitch);
                for (int x = 0; x < WIDTH; ++x)
                    row[x] = 0xFF000000u | MODE12H_PALETTE[pixels[y * WIDTH + x] & 0x0F];
            }
            SDL_UnlockTexture(texture_);
        }
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect dest = screen_rect(w, h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    if (shot) save_window_shot(w, h);
    SDL_RenderPresent(renderer_);
}

// PLOM_WINDOW_SHOT=FILE.png: the window as shown, at every wait for a key.
void Window::save_window_shot(int w, int h) {
    const char* path = std::getenv("PLOM_WINDOW_SHOT");
    if (!path || !*path) return;
    RgbImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(), w * 3) ==
        0)
        write_png(path, image);
}

void Window::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        closed_ = true;
        end_run();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            closed_ = true;
            end_run();
        }
        if (window_ && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            present();
        break;
    case SDL_KEYDOWN: key_down(event.key.keysym); break;
    case SDL_MOUSEWHEEL: wheel(event.wheel); break;
    case SDL_DROPFILE:
        drop(event.drop.file);
        SDL_free(event.drop.file);
        break;
    default: break;
    }
}

void Window::key_down(const SDL_Keysym& key) {
    const bool alt = (key.mod & KMOD_ALT) != 0;
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    if (key.scancode == SDL_SCANCODE_F11 ||
        (alt && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER))) {
        if (!window_) return;
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (ctrl && key.scancode == SDL_SCANCODE_F5) {
        save_screen();
        return;
    }
    if (ending_) return;
    pc_.keyboard.shift_status = bios_shift_status(key.mod);
    if (const std::uint16_t keystroke = bios_keystroke(key.scancode, key.mod))
        pc_.keyboard.push_keystroke(keystroke); // a full buffer drops it, as a PC beeps
}

void Window::wheel(const SDL_MouseWheelEvent& wheel) {
    if (ending_) return;
    const int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    const machine::PcKey* key = machine::grey_key(notches > 0 ? SCAN_UP : SCAN_DOWN);
    if (!key) return;
    const std::uint16_t keystroke = machine::pc_keystroke(*key, {});
    for (int i = 0; i < std::abs(notches) * WHEEL_LINES_PER_NOTCH; ++i)
        if (!pc_.keyboard.push_keystroke(keystroke)) break;
}

void Window::drop(const char* file) {
    if (!file) return;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        std::fprintf(stderr, "plom: %s: not a file to show\n", file);
        return;
    }
    dropped_ = file;
    end_run();
}

void Window::save_screen() {
    std::error_code ec;
    // The name is taken at once, so that two windows never write the same one.
    const Result<fs::path> claimed = claim_screenshot_path(fs::current_path(ec));
    if (!claimed.ok()) {
        std::fprintf(stderr, "plom: cannot save a screenshot: %s\n", claimed.error().c_str());
        show_title("cannot save a screenshot");
        return;
    }
    const fs::path& path = claimed.value();
    // What the window shows: between runs the program has left its screen mode.
    std::string why;
    if (save_screenshot(path, shown_.empty() ? pc_.vga.screen_pixels() : shown_, &why)) {
        show_title("saved " + path.string());
    } else {
        fs::remove(path, ec);
        std::fprintf(stderr, "plom: cannot write screenshot %s: %s\n", path.c_str(), why.c_str());
        show_title("cannot write " + path.string());
    }
}

// Esc, also in the middle of a redraw: the program ends the way it does.
void Window::end_run() {
    ending_ = true;
    pc_.keyboard.clear();
    pc_.keyboard.push_keystroke(machine::KEYSTROKE_ESC);
}

void Window::show_title(const std::string& note) {
    if (!window_) return;
    std::string title = window_title(file_);
    if (!note.empty()) title += " \xE2\x80\x94 " + note;
    note_until_ms_ = note.empty() ? 0 : SDL_GetTicks64() + TITLE_NOTE_MS;
    SDL_SetWindowTitle(window_, title.c_str());
}

int show_in_window(PlomPc& pc, Window& window, const std::vector<std::string>& files,
                   EncodingChoice encoding, std::FILE* err) {
    pc.runner.set_turn_hook(
        [&](machine::HostTurn turn, machine::Units) { window.take_turn(turn); });
    pc.machine().set_busy_turn_interval(DRAWING_TURN_UNITS);
    std::vector<std::string> shown = files;
    int status = 0;
    for (;;) {
        std::vector<PreparedText> texts;
        std::vector<HostFile> host_files;
        for (const std::string& path : shown) {
            texts.push_back(prepare_text(path, encoding));
            for (const std::string& note : texts.back().notes)
                std::fprintf(err, "plom: %s\n", note.c_str());
            host_files.push_back(texts.back().file);
        }
        pc.set_files(host_files);
        window.start_run(shown.size() == 1 ? shown.front() : std::string());
        status = pc.run();
        std::optional<std::string> dropped = window.take_dropped_file();
        if (!dropped || window.closed() || window.failed()) break;
        shown = {*dropped};
    }
    return window.failed() ? 1 : status;
}

namespace {

enum OptionId { ENCODING };
constexpr cli::Option OPTIONS[] = {
    {ENCODING, "", "--encoding", true, "needs a value"},
};

} // namespace

int window_main(int argc, char** argv) {
    const auto parsed = cli::parse(OPTIONS, argc, argv);
    if (auto code = cli::answer_early(parsed, "plom", USAGE, stdout, stderr)) return *code;
    EncodingChoice encoding;
    for (const cli::Match& option : parsed.value().options)
        if (option.id == ENCODING && !parse_encoding(option.value, encoding))
            return cli::refuse(stderr, "plom",
                               "--encoding takes " + std::string(ENCODING_NAMES) + ", not '" +
                                   option.value + "'");
    if (auto message = no_display_message(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                          std::getenv("SDL_VIDEODRIVER"))) {
        std::fprintf(stderr, "plom: %s\n", message->c_str());
        return 1;
    }

    RunOptions options;
    options.program_dirs = default_program_dirs();
    options.program_dirs.settings_file = user_settings_file();
    const std::string moved =
        move_old_settings(user_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")),
                          *options.program_dirs.settings_file);
    if (!moved.empty()) std::fprintf(stderr, "plom: %s\n", moved.c_str());

    // SDL's own handlers would make a signal an ordinary close (exit 0).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    signals::note_signals();
    PlomPc pc(options);
    pc.machine().dos().on_write_failure = [](const std::string& why) {
        std::fprintf(stderr, "plom: the settings could not be kept: %s\n", why.c_str());
    };
    ConsoleOutput console(stdout, ::isatty(STDOUT_FILENO) != 0);
    pc.runner.set_console([&](const char* bytes, std::size_t size, std::uint8_t attribute) {
        console.write(bytes, size, attribute);
    });
    int status = 0;
    {
        Window window(pc);
        status = show_in_window(pc, window, find_in_installed_samples(parsed.value().positionals),
                                encoding, stderr);
    }
    console.finish();
    // After the program's own shut-down, with the window gone: 128 + N for a signal.
    return signals::end_as_signalled(status);
}

} // namespace host::plom
