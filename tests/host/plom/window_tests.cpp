// plom in a real window, on a virtual X display (xvfb-run): the window, read
// back as shown, is plom-render's screen scaled by whole multiples, pixel for
// pixel, in the colours of the settings moved to the config folder; the
// window's size, title, own keys, wheel and a dropped file, in a forked copy
// of the test on a display of its own. Skipped where there is no xvfb-run.
// Without a display plom says so and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/common/png_writer.h"
#include "host/common/screenshot.h"
#include "host/plom/render.h"
#include "host/plom/window.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

// Last: Xlib defines macros (Status, None ...) that would break the headers above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

namespace host::plom {
namespace {

namespace fs = std::filesystem;

const fs::path BUILD_DIR = PT_BUILD_DIR;
constexpr char NO_DISPLAY_LINE[] =
    "plom: no display (DISPLAY and WAYLAND_DISPLAY are unset); plom-render works without one\n";

// plom-render's screen at the first wait for a key, as an image.
std::optional<RgbImage> rendered(const fs::path& png, std::vector<std::string> extra,
                                 const fs::path& text) {
    // Appended, not "@" + ...: GCC 12 warns falsely (-Wrestrict) on that here.
    std::string shot = "@";
    shot += png.string();
    std::vector<std::string> args = {"plom-render", "--program-dir", BUILD_DIR.string(), "--keys",
                                     shot};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(text.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* null = std::fopen("/dev/null", "w");
    const int status = render_main(static_cast<int>(args.size()), argv.data(), null, null, false);
    std::fclose(null);
    if (status != 0) return std::nullopt;
    return read_png(png);
}

// Pixels of the window shot that are not the screen scaled by a whole
// multiple and centred on black; -1 when the screen is scaled otherwise.
long wrong_pixels(const RgbImage& shot, const RgbImage& screen_image) {
    const SDL_Rect screen = screen_rect(shot.width, shot.height);
    if (screen.w % 640 != 0 || screen.h != screen.w / 640 * 480) return -1;
    const int scale = screen.w / 640;
    long wrong = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const bool inside =
                x >= screen.x && x < screen.x + screen.w && y >= screen.y && y < screen.y + screen.h;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t got =
                    shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3 + c];
                const std::uint8_t want =
                    inside ? screen_image.rgb[(static_cast<std::size_t>((y - screen.y) / scale) *
                                                   640 +
                                               (x - screen.x) / scale) *
                                                  3 +
                                              c]
                           : 0; // the border is black
                wrong += got != want;
            }
        }
    return wrong;
}

bool has_xvfb() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }
bool has_fonts() { return fs::exists(BUILD_DIR / "ENG.FNT") && fs::exists(BUILD_DIR / "HAN.FNT"); }

TEST(NoDisplay, OneLineAndExitOne) {
    testsupport::ScratchDir scratch;
    const fs::path text = scratch.write("text.txt", "line\r\n");
    const testsupport::ChildExit e = testsupport::run_child({
        .argv = {"plom", text.string()},
        .program = BUILD_DIR / "plom",
        .env = {{"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_VIDEODRIVER", std::nullopt}},
        .timeout = std::chrono::seconds(20),
    });
    EXPECT_FALSE(e.timed_out);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.err, NO_DISPLAY_LINE);
    EXPECT_EQ(e.out, "");

    // SDL's own drivers only when asked for.
    const std::string line = NO_DISPLAY_LINE;
    EXPECT_EQ(no_display_message(nullptr, "", nullptr), line.substr(6, line.size() - 7));
    EXPECT_EQ(no_display_message(":1", nullptr, nullptr), std::nullopt);
    EXPECT_EQ(no_display_message(nullptr, "wayland-0", nullptr), std::nullopt);
    EXPECT_EQ(no_display_message(nullptr, nullptr, "offscreen"), std::nullopt);
}

TEST(Window, TitlesAndScreenshotNames) {
    EXPECT_EQ(window_title("/home/ann/poem.txt"), "PLOM \xE2\x80\x94 poem.txt");
    EXPECT_EQ(window_title("\xEB\xB4\x84.txt"), "PLOM \xE2\x80\x94 \xEB\xB4\x84.txt");
    EXPECT_EQ(window_title("/x/\xA5\xB1.txt"), "PLOM \xE2\x80\x94 ??.txt"); // not UTF-8
    EXPECT_EQ(window_title(""), "PLOM");
    testsupport::ScratchDir scratch;
    const auto claim = [&] {
        const auto claimed = claim_screenshot_path(scratch.path());
        return claimed.ok() ? claimed.value() : fs::path(claimed.error());
    };
    EXPECT_EQ(claim(), scratch / "plom-0001.png");
    scratch.write("plom-0003.png", "");
    // The first is taken by the claim itself, before anything is written.
    EXPECT_EQ(claim(), scratch / "plom-0002.png");
    EXPECT_EQ(claim(), scratch / "plom-0004.png");
    // A link planted under the next name is a name taken, never followed.
    fs::create_symlink(scratch / "elsewhere", scratch / "plom-0005.png");
    EXPECT_EQ(claim(), scratch / "plom-0006.png");
    EXPECT_FALSE(fs::exists(scratch / "elsewhere"));
}

class WindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_xvfb()) GTEST_SKIP() << "no xvfb-run";
        if (!has_fonts()) GTEST_SKIP() << "the fonts are not built";
        std::ofstream text(dir / "text.txt", std::ios::binary);
        for (int i = 0; i < 60; ++i) text << "line " << i << " \xB4\xE1\x88\x61\r\n";
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(WindowOnXvfb, ShowsTheScreenScaledInTheColoursOfTheMovedSettings) {
    // Settings where they were kept before: white on cyan.
    std::string settings(256, '\0');
    settings[26] = 0x3F;
    const fs::path home = dir / "home";
    fs::create_directories(home / ".local" / "share" / "plomtalvo");
    scratch.write("home/.local/share/plomtalvo/PLOM.CFG", settings);
    const fs::path expected_settings = scratch.write("expected.cfg", settings);
    const auto expected =
        rendered(dir / "expected.png", {"--settings", expected_settings.string()}, dir / "text.txt");
    ASSERT_TRUE(expected.has_value());

    // The window as shown at that wait; the shot is renamed into place whole.
    const fs::path shot_png = dir / "window.png";
    testsupport::Child plom({
        .argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", (BUILD_DIR / "plom").string(),
                 (dir / "text.txt").string()},
        .env = {{"PLOM_WINDOW_SHOT", shot_png.string()},
                {"SDL_AUDIODRIVER", "dummy"},
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_DATA_HOME", std::nullopt}},
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(shot_png) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(plom.running()) << "plom ended before showing a window: " << plom.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(shot_png)) << "no window shot within 30 s";
    const auto shot = read_png(shot_png);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(wrong_pixels(*shot, *expected), 0);

    const fs::path moved = home / ".config" / "plomtalvo" / "PLOM.CFG";
    plom.read_until("", std::chrono::milliseconds(0)); // takes in what it has printed so far
    EXPECT_EQ(plom.err(), "plom: settings moved from " +
                              (home / ".local/share/plomtalvo/PLOM.CFG").string() + " to " +
                              moved.string() + "\n");
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "plomtalvo"));
}

// Ctrl+C, SIGTERM or a closed terminal: plom shuts down as after Esc, the
// window goes, and it dies by the signal (a shell loop over files stops);
// the converted copy of a UTF-8 text is left nowhere.
TEST_F(WindowOnXvfb, SignalsEndItAfterItsShutDown) {
    testsupport::Child display({
        .argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                 "echo \"$DISPLAY $XAUTHORITY\"; exec sleep 600"},
    });
    ASSERT_TRUE(display.read_until("\n", std::chrono::seconds(30))) << display.err();
    const std::string line = display.out().substr(0, display.out().find('\n'));
    fs::create_directories(dir / "tmp");
    std::ofstream(dir / "utf8.txt", std::ios::binary) << "\xED\x95\x9C UTF-8\n";
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        const fs::path shot_png = dir / "window.png";
        fs::remove(shot_png);
        testsupport::Child plom({
            .argv = {"plom", (dir / "utf8.txt").string()},
            .program = BUILD_DIR / "plom",
            .env = {{"DISPLAY", line.substr(0, line.find(' '))},
                    {"XAUTHORITY", line.substr(line.find(' ') + 1)},
                    {"PLOM_WINDOW_SHOT", shot_png.string()},
                    {"TMPDIR", (dir / "tmp").string()},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"XDG_CONFIG_HOME", (dir / "config").string()}},
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(shot_png) && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(plom.running()) << plom.err();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(shot_png));
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        plom.signal(number);
        const auto e = plom.wait(std::chrono::seconds(20));
        EXPECT_EQ(e.signal, number) << e.err;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

// In a forked copy of the test on a display of its own: the window and the
// PC in this process, events handed to the window as SDL would.
TEST_F(WindowOnXvfb, DropsOwnKeysWheelAndSize) {
    // A virtual display that stays up while the copy runs.
    testsupport::Child display({
        .argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                 "echo \"$DISPLAY $XAUTHORITY\"; exec sleep 600"},
    });
    ASSERT_TRUE(display.read_until("\n", std::chrono::seconds(30))) << display.err();
    const std::string line = display.out().substr(0, display.out().find('\n'));
    const std::string display_name = line.substr(0, line.find(' '));
    const std::string xauthority = line.substr(line.find(' ') + 1);

    std::ofstream(dir / "second.txt", std::ios::binary) << "second \xB4\xE1\r\n";
    const auto first_screen = rendered(dir / "first.png", {}, dir / "text.txt");
    const auto second_screen = rendered(dir / "second.png", {}, dir / "second.txt");
    ASSERT_TRUE(first_screen && second_screen);
    const fs::path shot_png = dir / "window.png";

    const testsupport::ChildExit e = testsupport::run_child({
        .body =
            [&] {
                std::vector<std::string> failures;
                auto check = [&](bool ok, const std::string& what) {
                    if (!ok) failures.push_back(what);
                };
                if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                    std::fprintf(stderr, "no video: %s\n", SDL_GetError());
                    return 3;
                }
                RunOptions options;
                options.program_dirs = single_program_dir(BUILD_DIR);
                options.program_dirs.settings_file = fs::path();
                PlomPc pc(options);
                Window window(pc);
                int starts = 0;
                pc.runner.on_start = [&] {
                    SDL_Event event{};
                    if (++starts == 1) {
                        // Taken at the first wait for a key, once the window is open.
                        event.type = SDL_DROPFILE;
                        event.drop.file = SDL_strdup((dir / "second.txt").c_str());
                        SDL_PushEvent(&event);
                        return;
                    }
                    // The dropped file's run: the window shows the first file still.
                    SDL_Window* w = window.sdl_window();
                    check(w != nullptr, "no window");
                    if (!w) return;
                    check(SDL_GetWindowTitle(w) == std::string("PLOM \xE2\x80\x94 second.txt"),
                          std::string("title ") + SDL_GetWindowTitle(w));
                    event.type = SDL_KEYDOWN;
                    event.key.keysym.scancode = SDL_SCANCODE_F5;
                    event.key.keysym.sym = SDLK_F5;
                    event.key.keysym.mod = KMOD_LCTRL;
                    window.handle(event);
                    check(pc.keyboard.waiting() == 0, "Ctrl+F5 reached the program");
                    const auto saved = read_png(dir / "plom-0001.png");
                    check(saved && saved->width == 640 && saved->rgb == first_screen->rgb,
                          "Ctrl+F5 did not save the screen shown");
                    check(std::string(SDL_GetWindowTitle(w))
                                  .find("saved " + (dir / "plom-0001.png").string()) !=
                              std::string::npos,
                          "the title does not say where");
                    event = SDL_Event{};
                    event.type = SDL_MOUSEWHEEL;
                    event.wheel.y = -1;
                    window.handle(event);
                    check(pc.keyboard.waiting() == 3, "a notch down is not three keys");
                    pc.keyboard.clear();
                    // Closed once it waits for a key (not while it draws):
                    // the window is shot at that wait.
                    auto window_turn = pc.machine().hooks().turn;
                    pc.runner.set_turn_hook([window_turn](machine::HostTurn turn,
                                                          machine::Units t) {
                        if (turn == machine::HostTurn::key_wait) {
                            SDL_Event quit{};
                            quit.type = SDL_QUIT;
                            SDL_PushEvent(&quit);
                        }
                        window_turn(turn, t);
                    });
                };
                const int status = show_in_window(pc, window, {(dir / "text.txt").string()},
                                                  std::nullopt, stderr);
                check(status == 0, "status " + std::to_string(status));
                check(starts == 2, "runs " + std::to_string(starts));
                check(pc.runner.arguments().at(1) ==
                          machine::Dos::dos_path_for_host(dir / "second.txt"),
                      "the second run's file is " + pc.runner.arguments().at(1));
                const auto shot = read_png(shot_png);
                check(shot && wrong_pixels(*shot, *second_screen) == 0,
                      "the window does not show the dropped file");
                if (SDL_Window* w = window.sdl_window()) {
                    int min_w = 0, min_h = 0, w_now = 0, h_now = 0;
                    SDL_GetWindowMinimumSize(w, &min_w, &min_h);
                    SDL_SetWindowSize(w, 320, 240);
                    SDL_GetWindowSize(w, &w_now, &h_now);
                    check(min_w == 640 && min_h == 480 && w_now >= 640 && h_now >= 480,
                          "the window got smaller than 640x480");
                    // SDL keeps its own size to the minimum; a window manager
                    // needs the X11 window's hint.
                    SDL_SysWMinfo info;
                    SDL_VERSION(&info.version);
                    XSizeHints hints{};
                    long supplied = 0;
                    check(SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11 &&
                              XGetWMNormalHints(info.info.x11.display, info.info.x11.window,
                                                &hints, &supplied) != 0 &&
                              (hints.flags & PMinSize) && hints.min_width == 640 &&
                              hints.min_height == 480,
                          "the X11 window has no minimum size for its window manager");
                }
                for (const std::string& f : failures) std::fprintf(stderr, "%s\n", f.c_str());
                return failures.empty() ? 0 : 1;
            },
        .env = {{"DISPLAY", display_name},
                {"XAUTHORITY", xauthority},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_VIDEODRIVER", std::nullopt},
                {"PLOM_WINDOW_SHOT", shot_png.string()}},
        .cwd = dir,
        .timeout = std::chrono::seconds(60),
    });
    EXPECT_EQ(e.code, 0) << e.err;
}

} // namespace
} // namespace host::plom
