// A mode 12h page in a real sixel terminal: xterm emulating a VT340 on a virtual X server
// (Xvfb), read back with xwd. The 640x480 picture is letterboxed on the 80x25 terminal; every
// pixel around it must be the PC's black, none the terminal's own background (made red here so
// that it cannot be mistaken for black or white). Every wait has a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process ended (by its id) when the test is done with it.
class child {
public:
    explicit child(std::vector<std::string> argv, std::vector<std::string> env = {}) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> all_env = std::move(env);
        for (char** e = environ; *e; ++e) all_env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : all_env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    }
    ~child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

struct image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::uint32_t big_endian(const std::string& d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at])) << 24) | (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}

// The root window as xwd dumps it (a 24-bit TrueColor screen, 32 bits a pixel).
std::optional<image> screenshot(const std::string& display) {
    FILE* p = ::popen(("DISPLAY=" + display + " xwd -root -silent 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string d;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) d.append(buffer, n);
    ::pclose(p);
    if (d.size() < 100) return std::nullopt;
    const std::uint32_t header = big_endian(d, 0), width = big_endian(d, 16), height = big_endian(d, 20);
    const std::uint32_t byte_order = big_endian(d, 28), bits = big_endian(d, 44), line = big_endian(d, 48);
    const std::uint32_t colours = big_endian(d, 76);
    const std::size_t start = header + std::size_t(colours) * 12;
    if (bits != 32 || d.size() < start + std::size_t(line) * height) return std::nullopt;
    image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + std::size_t(y) * line + x * 4;
            std::uint32_t v = byte_order == 0
                                  ? std::uint32_t(std::uint8_t(d[at])) | (std::uint32_t(std::uint8_t(d[at + 1])) << 8) |
                                        (std::uint32_t(std::uint8_t(d[at + 2])) << 16)
                                  : big_endian(d, at) & 0xFFFFFF;
            img.pixels.push_back(v & 0xFFFFFF);
        }
    }
    return img;
}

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
    // A free display number from the server itself.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    child server({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                  "-br"});
    ::close(fds[1]);
    ASSERT_TRUE(server.started());
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;

    // No border of any kind, so that only the terminal's own cells can show its background.
    child terminal({"xterm", "-ti", "vt340", "-geometry", "80x25+0+0", "-b", "0", "-bw", "0", "-bg", "red", "-fg",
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
