// plom in a real window, on a virtual X display (xvfb-run): the window, read
// back as shown, is plom-render's screen scaled by whole multiples, pixel for
// pixel. Skipped where there is no xvfb-run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/common/png_writer.h"
#include "host/plom/render.h"
#include "host/plom/window.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace host::plom {
namespace {

namespace fs = std::filesystem;

const fs::path BUILD_DIR = PT_BUILD_DIR;

class WindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "no xvfb-run";
        if (!fs::exists(BUILD_DIR / "ENG.FNT") || !fs::exists(BUILD_DIR / "HAN.FNT"))
            GTEST_SKIP() << "the fonts are not built";
        std::ofstream text(dir / "text.txt", std::ios::binary);
        for (int i = 0; i < 60; ++i) text << "line " << i << " \xB4\xE1\x88\x61\r\n";
    }

    // Starts plom on a virtual display of its own; the display server is in
    // its process group, so it goes with it.
    void start_plom(const fs::path& shot) {
        plom.emplace(testsupport::ChildSpec{
            .argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", (BUILD_DIR / "plom").string(),
                     (dir / "text.txt").string()},
            .env = {{"PLOM_WINDOW_SHOT", shot.string()}, {"SDL_AUDIODRIVER", "dummy"}},
            .capture = false,
        });
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    std::optional<testsupport::Child> plom;
};

TEST_F(WindowOnXvfb, ShowsTheScreenScaledPixelForPixel) {
    // The screen plom-render sees at the first wait for a key.
    const fs::path expected_png = dir / "expected.png";
    std::string keys = "@";
    keys += expected_png.string();
    std::vector<std::string> args = {"plom-render", "--program-dir", BUILD_DIR.string(), "--keys",
                                     keys, (dir / "text.txt").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* null = std::fopen("/dev/null", "w");
    ASSERT_EQ(render_main(static_cast<int>(args.size()), argv.data(), null, null, false), 0);
    std::fclose(null);
    const auto expected = read_png(expected_png);
    ASSERT_TRUE(expected.has_value());

    // The window as shown at that wait; the shot is renamed into place whole.
    const fs::path shot_png = dir / "window.png";
    start_plom(shot_png);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(shot_png) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(plom->running()) << "plom ended before showing a window";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(shot_png)) << "no window shot within 30 s";
    const auto shot = read_png(shot_png);
    ASSERT_TRUE(shot.has_value());

    const SDL_Rect screen = screen_rect(shot->width, shot->height);
    ASSERT_EQ(screen.w % 640, 0) << screen.w;
    const int scale = screen.w / 640;
    ASSERT_EQ(screen.h, 480 * scale);
    int wrong = 0;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const bool inside =
                x >= screen.x && x < screen.x + screen.w && y >= screen.y && y < screen.y + screen.h;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t got =
                    shot->rgb[(static_cast<std::size_t>(y) * shot->width + x) * 3 + c];
                const std::uint8_t want =
                    inside ? expected->rgb[(static_cast<std::size_t>((y - screen.y) / scale) * 640 +
                                            (x - screen.x) / scale) *
                                               3 +
                                           c]
                           : 0; // the border is black
                wrong += got != want;
            }
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace host::plom
