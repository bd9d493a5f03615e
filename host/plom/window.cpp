#include "host/plom/window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/cli.h"
#include "host/common/png_writer.h"
#include "host/common/screenshot.h"
#include "host/plom/console.h"
#include "host/plom/runner.h"
#include "host/plom/sdl_keys.h"

namespace host::plom {

namespace {

constexpr char USAGE[] =
    "Usage: plom TEXTFILE\n"
    "Shows a text file in PLOM in a window. F11 or Alt+Enter switches to full\n"
    "screen; closing the window is Esc. Arguments go to the program as DOS paths\n"
    "(Z:\\...); one starting with '-' comes after \"--\".\n";

constexpr int WIDTH = machine::VGA_WIDTH;
constexpr int HEIGHT = machine::VGA_HEIGHT;
constexpr int DEFAULT_REFRESH_HZ = 60;
// Machine time between two looks at the host clock while the program draws
// (a unit a port access).
constexpr machine::Units DRAWING_TURN_UNITS = 256;

class Window {
public:
    explicit Window(PlomPc& pc) : pc_(pc) {}
    ~Window() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (sdl_started_) SDL_Quit();
    }

    bool failed() const { return failed_; }

    // The program waits for a key and the buffer is empty.
    void wait_for_key() {
        if (!open()) return;
        present(true);
        while (!closed_ && pc_.keyboard.waiting() == 0) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 100)) handle(event);
            while (SDL_PollEvent(&event)) handle(event);
        }
    }

    // The program is drawing or looking for a key: keep the window alive.
    void while_drawing() {
        if (!window_ || closed_) return;
        const Uint64 now = SDL_GetTicks64();
        if (now - last_present_ms_ < frame_ms_) return;
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
        present();
    }

private:
    bool open() {
        if (window_) return true;
        if (failed_ || closed_) return false;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("cannot start the video");
        sdl_started_ = true;
        SDL_Rect usable{0, 0, WIDTH, HEIGHT};
        SDL_GetDisplayUsableBounds(0, &usable);
        const int scale = std::max(1, std::min(usable.w / WIDTH, (usable.h - 64) / HEIGHT));
        window_ = SDL_CreateWindow("PLOM", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   WIDTH * scale, HEIGHT * scale, SDL_WINDOW_RESIZABLE);
        if (!window_) return fail("cannot open a window");
        SDL_SetWindowMinimumSize(window_, WIDTH / 2, HEIGHT / 2);
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) return fail("cannot draw into the window");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, WIDTH, HEIGHT);
        if (!texture_) return fail("cannot draw into the window");
        SDL_DisplayMode mode;
        const int hz = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0
                           ? mode.refresh_rate
                           : DEFAULT_REFRESH_HZ;
        frame_ms_ = static_cast<Uint64>(std::max(1, 1000 / hz));
        return true;
    }

    bool fail(const char* what) {
        std::fprintf(stderr, "plom: %s: %s\n", what, SDL_GetError());
        failed_ = true;
        return false;
    }

    // shot: also save the window as shown (PLOM_WINDOW_SHOT), read back
    // before the buffers are swapped.
    void present(bool shot = false) {
        last_present_ms_ = SDL_GetTicks64();
        if (pc_.vga.mode() == machine::VGA_MODE_640X480X16) {
            const std::vector<std::uint8_t> pixels = pc_.vga.screen_pixels();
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
    void save_window_shot(int w, int h) {
        const char* path = std::getenv("PLOM_WINDOW_SHOT");
        if (!path || !*path) return;
        RgbImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(),
                                 w * 3) == 0)
            write_png(path, image);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT: close(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) close();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                present();
            break;
        case SDL_KEYDOWN: key_down(event.key.keysym); break;
        default: break;
        }
    }

    void key_down(const SDL_Keysym& key) {
        const bool alt = (key.mod & KMOD_ALT) != 0;
        if (key.scancode == SDL_SCANCODE_F11 ||
            (alt && (key.scancode == SDL_SCANCODE_RETURN ||
                     key.scancode == SDL_SCANCODE_KP_ENTER))) {
            const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        pc_.keyboard.shift_status = bios_shift_status(key.mod);
        if (const std::uint16_t keystroke = bios_keystroke(key.scancode, key.mod))
            pc_.keyboard.push_keystroke(keystroke); // a full buffer drops it, as a PC beeps
    }

    // The window's close button: Esc, also in the middle of a redraw.
    void close() {
        closed_ = true;
        pc_.keyboard.clear();
        pc_.keyboard.push_keystroke(machine::KEYSTROKE_ESC);
    }

    PlomPc& pc_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool sdl_started_ = false;
    bool failed_ = false;
    bool closed_ = false;
    Uint64 last_present_ms_ = 0;
    Uint64 frame_ms_ = 1000 / DEFAULT_REFRESH_HZ;
};

} // namespace

SDL_Rect screen_rect(int window_width, int window_height) {
    int w = WIDTH, h = HEIGHT;
    const int scale = std::min(window_width / WIDTH, window_height / HEIGHT);
    if (scale >= 1) {
        w = WIDTH * scale;
        h = HEIGHT * scale;
    } else if (window_width * HEIGHT < window_height * WIDTH) {
        w = window_width;
        h = window_width * HEIGHT / WIDTH;
    } else {
        h = window_height;
        w = window_height * WIDTH / HEIGHT;
    }
    return {(window_width - w) / 2, (window_height - h) / 2, w, h};
}

int window_main(int argc, char** argv) {
    const auto parsed = cli::parse({}, argc, argv);
    if (auto code = cli::answer_early(parsed, "plom", USAGE, stdout, stderr)) return *code;
    RunOptions options;
    options.program_dirs = default_program_dirs();
    options.files = parsed.value().positionals;

    PlomPc pc(options);
    ConsoleOutput console(stdout, ::isatty(STDOUT_FILENO) != 0);
    pc.runner.set_console([&](const char* bytes, std::size_t size, std::uint8_t attribute) {
        console.write(bytes, size, attribute);
    });

    Window window(pc);
    pc.runner.set_turn_hook([&](machine::HostTurn turn, machine::Units) {
        switch (turn) {
        case machine::HostTurn::key_wait: window.wait_for_key(); break;
        case machine::HostTurn::key_check:
            pc.keyboard.shift_status = bios_shift_status(SDL_GetModState());
            window.while_drawing();
            break;
        case machine::HostTurn::busy: window.while_drawing(); break;
        case machine::HostTurn::idle: break;
        }
    });
    pc.machine().set_busy_turn_interval(DRAWING_TURN_UNITS);

    const int status = pc.run();
    console.finish();
    return window.failed() ? 1 : status;
}

} // namespace host::plom
