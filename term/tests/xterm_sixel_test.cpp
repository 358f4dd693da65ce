// A mode 12h page in a real sixel terminal: xterm emulating a VT340 on a virtual X server
// (Xvfb), read back with xwd. The 640x480 picture is letterboxed on the 80x25 terminal; every
// pixel around it must be the PC's black, none the terminal's own background (made red here so
// that it cannot be mistaken for black or white). Every wait has a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x_display.hpp"

namespace {

using testsupport::child_process;
using testsupport::image;
using testsupport::on_path;
using testsupport::screenshot;

struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long count = 0;
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
        ++count;
    }
};

TEST(XtermSixel, LetterboxBandsArePcBlack) {
    for (const char* program : {"Xvfb", "xterm", "xwd"}) {
        if (!on_path(program)) GTEST_SKIP() << program << " is not installed (scripts/packages.txt lists it)";
    }
    const testsupport::x_server server(800, 600);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string display = server.display();

    // No border of any kind, so that only the terminal's own cells can show its background.
    child_process terminal({"xterm", "-ti", "vt340", "-geometry", "80x25+0+0", "-b", "0", "-bw", "0", "-bg", "red", "-fg",
                    "grey", "-e", TERM_PROBE_PATH, "graphics"},
                   {"DISPLAY=" + display});
    ASSERT_TRUE(terminal.started());

    // Waits until the picture's white outline is there (the terminal answered that it draws
    // sixel, and the image came), then for the screen to settle.
    std::optional<image> shot;
    box white, red;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long last_white = -1;
    for (;;) {
        shot = screenshot(display);
        white = red = box{};
        if (shot) {
            for (int y = 0; y < shot->height; ++y) {
                for (int x = 0; x < shot->width; ++x) {
                    const std::uint32_t p = shot->at(x, y);
                    if (p == 0xFFFFFF) white.add(x, y);
                    if (p == 0xFF0000) red.add(x, y);
                }
            }
        }
        if (white.count > 1000 && white.count == last_white) break;
        last_white = white.count;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sixel picture appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(red.count, 0) << "pixels in the terminal's own background, from " << red.left << "," << red.top
                            << " to " << red.right << "," << red.bottom;
    // The outline is the whole picture: 4:3, within a pixel or two of rounding.
    const int w = white.right - white.left + 1, h = white.bottom - white.top + 1;
    EXPECT_NEAR(w * 3.0 / (h * 4.0), 1.0, 0.02) << w << "x" << h;
}

}  // namespace
