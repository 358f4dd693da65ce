// kestro-watch in a real xterm (a VT340, which draws sixel) on a virtual X server, read back
// pixel by pixel: on a light and on a dark background the program asks the terminal its
// background colour and draws the states in the colours that read on it, and the full view of
// a station leaves no cell in the terminal's own background (no bands round the screen). The
// terminal's 16 colours are set to the PC's so that every colour drawn can be named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/x_display.hpp"
#include "watch/tests/fake_station.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::image;

const std::string bin_dir = KESTRO_BIN_DIR;

// The VGA palette in the ANSI order xterm numbers its colours.
constexpr const char* vga_in_ansi_order[16] = {"#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA",
                                               "#00AAAA", "#AAAAAA", "#555555", "#FF5555", "#55FF55", "#FFFF55",
                                               "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"};
constexpr std::uint32_t green = 0x00AA00, light_green = 0x55FF55, bar_grey = 0xAAAAAA;

struct background_case {
    const char* name;
    const char* background;
    std::uint32_t background_rgb;
    const char* foreground;
    std::uint32_t answering, not_answering;  // the colour "answering" is drawn in, and the other one
};

class XtermColours : public ::testing::TestWithParam<background_case> {};

// Screenshots until `done` holds of one, or the deadline passes; the last one.
template <typename Done>
std::optional<image> shot_until(const std::string& display, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<image> shot;
    while (std::chrono::steady_clock::now() < deadline) {
        shot = testsupport::screenshot(display);
        if (shot && done(*shot)) return shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return shot;
}

TEST_P(XtermColours, StatesReadOnTheBackgroundAndTheFullViewLeavesNoBands) {
    for (const char* program : {"Xvfb", "xterm", "xwd", "xdotool"}) {
        if (!testsupport::on_path(program)) GTEST_SKIP() << program << " is not installed (scripts/packages.txt lists it)";
    }
    const background_case& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("kestro-watch-xterm-" + std::to_string(::getpid()) + c.name);
    fs::create_directories(dir / "config");
    watchtest::fake_station station;
    station.write_text(0, "C:\\> DIR");
    station.write_text(24, "BOTTOM LINE");
    std::ofstream(dir / "room.men") << "Desk{" << station.address() << "}\n";

    const testsupport::x_server server(1024, 768);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    std::vector<std::string> xterm{"xterm", "-ti", "vt340", "-geometry", "100x32+0+0", "-b", "0", "-bw", "0",
                                   "-bg", c.background, "-fg", c.foreground};
    for (int i = 0; i < 16; ++i) {
        xterm.push_back("-xrm");
        xterm.push_back("XTerm*color" + std::to_string(i) + ": " + vga_in_ansi_order[i]);
    }
    const std::string command = "cd " + dir.string() + " && TERM=xterm-16color IPX_ADDRESS=127.0.0.1 XDG_CONFIG_HOME=" +
                                (dir / "config").string() + " XDG_STATE_HOME=" + (dir / "state").string() + " exec " + bin_dir + "/kestro-watch --interval 0.3 room.men";
    xterm.insert(xterm.end(), {"-e", "sh", "-c", command});
    const testsupport::child_process terminal(xterm, {"DISPLAY=" + server.display()});
    ASSERT_TRUE(terminal.started());

    // The tiles: "answering" in the colour for this background, never in the other one.
    auto shot = shot_until(server.display(), [&](const image& i) { return i.count(c.answering) > 60; });
    ASSERT_TRUE(shot);
    EXPECT_GT(shot->count(c.answering), 60) << "the state in its colour";
    EXPECT_EQ(shot->count(c.not_answering), 0) << "the other background's colour";

    // The full view: every cell the station's screen, its frame, the black around it or the status line.
    ASSERT_EQ(std::system(("DISPLAY=" + server.display() + " xdotool mousemove 20 20 key Return").c_str()), 0);
    shot = shot_until(server.display(), [&](const image& i) {
        return i.count(bar_grey) > 2000 && i.count(c.background_rgb) == 0;
    });
    ASSERT_TRUE(shot);
    EXPECT_GT(shot->count(bar_grey), 2000) << "the status line";
    EXPECT_EQ(shot->count(c.background_rgb), 0) << "pixels in the terminal's own background";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, XtermColours,
                         ::testing::Values(background_case{"light", "#F5F5DC", 0xF5F5DC, "#000000", green, light_green},
                                           background_case{"dark", "#1E1E2E", 0x1E1E2E, "#D0D0D0", light_green, green}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
