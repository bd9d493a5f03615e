// plom: PLOM in an SDL window. The window opens when the program first
// shows its screen (the banner and the start-up messages need none), is
// never smaller than 640x480, shows the screen scaled by whole multiples
// and centred on black, and is presented at the display's rate while the
// program draws, so a long redraw can be watched and cut short.
//
// The window's own keys never reach the program: F11 or Alt+Enter toggles
// full screen, Ctrl+F5 saves the screen as plom-NNNN.png in the current
// folder. The mouse wheel types Up or Down three times a notch. Closing the
// window is Esc; a file dropped on it ends the run the same way and starts
// the program again on that file.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/result.h"
#include "host/plom/plom_pc.h"
#include "host/plom/text_file.h"

namespace host::plom {

// Where the screen goes in a window of the given size: the largest whole
// multiple of 640x480 that fits (at least 1), centred.
SDL_Rect screen_rect(int window_width, int window_height);

// The line plom gives when no window can be had: neither an X nor a
// Wayland display named, and no SDL video driver asked for. None otherwise.
std::optional<std::string> no_display_message(const char* display, const char* wayland_display,
                                              const char* sdl_videodriver);

// "PLOM — NAME", NAME the file's own name with any byte that is not UTF-8
// shown as '?'.
std::string window_title(const std::string& path);

// dir/plom-0001.png, plom-0002.png ...: the first that names nothing, taken
// at once (an empty file) so that no other window can take it too.
Result<std::filesystem::path> claim_screenshot_path(const std::filesystem::path& dir);

class Window {
public:
    explicit Window(PlomPc& pc) : pc_(pc) {}
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The host's turn while the program runs.
    void take_turn(machine::HostTurn turn);
    // One event from SDL.
    void handle(const SDL_Event& event);

    // A run on the file (the title's) begins: keys reach the program again.
    void start_run(const std::string& path);
    // A file dropped on the window since the last call.
    std::optional<std::string> take_dropped_file();
    bool failed() const { return failed_; }
    bool closed() const { return closed_; }
    // The SDL window once open, else nullptr.
    SDL_Window* sdl_window() const { return window_; }

private:
    bool open();
    bool fail(const char* what);
    void wait_for_key();
    // INT, TERM or HUP came: closed as by the window's close button.
    void notice_signal();
    void while_drawing();
    void present(bool shot = false);
    void save_window_shot(int w, int h);
    void key_down(const SDL_Keysym& key);
    void wheel(const SDL_MouseWheelEvent& wheel);
    void drop(const char* file);
    void save_screen();
    void end_run();
    void show_title(const std::string& note = {});

    PlomPc& pc_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool sdl_started_ = false;
    bool failed_ = false;
    bool closed_ = false;
    // Esc typed to end this run: nothing more reaches the program.
    bool ending_ = false;
    std::optional<std::string> dropped_;
    std::string file_;
    std::vector<std::uint8_t> shown_; // the screen last presented
    Uint64 note_until_ms_ = 0;
    Uint64 last_present_ms_ = 0;
    Uint64 frame_ms_ = 1000 / 60;
};

// Runs the program on the files in the window, again on each file dropped,
// until a run ends otherwise; notes on the texts go to err. Its last exit
// status, 1 when the window failed.
int show_in_window(PlomPc& pc, Window& window, const std::vector<std::string>& files,
                   EncodingChoice encoding, std::FILE* err);

// The command line of plom. Returns the exit status.
int window_main(int argc, char** argv);

} // namespace host::plom
