// A real X terminal for the tests that look at pixels: a virtual X server (Xvfb) on a display
// number it picks itself, programs started on it and ended by their id, and the root window read
// back with xwd.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Whether a program is on the PATH (the tests skip without Xvfb, xterm, xwd or xdotool).
bool on_path(const std::string& program);

// A child process, ended (SIGTERM, then waited for) when the object goes.
class child_process {
public:
    explicit child_process(std::vector<std::string> argv, std::vector<std::string> env = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    bool started() const { return pid_ > 0; }

private:
    int pid_ = -1;
};

// Xvfb on a free display ("-screen 0 WxHx24", black root); display() is empty when it did not start.
class x_server {
public:
    x_server(int width, int height);
    const std::string& display() const { return display_; }

private:
    std::optional<child_process> server_;
    std::string display_;
};

struct image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    long count(std::uint32_t colour) const;
};

// The root window as xwd dumps it (a 24-bit TrueColor screen, 32 bits a pixel).
std::optional<image> screenshot(const std::string& display);

}  // namespace testsupport
