// Xvfb, its programs and its screenshots.
#include "tests/support/x_display.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace testsupport {

bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

child_process::child_process(std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
}

child_process::~child_process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

x_server::x_server(int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -noreset: an X server resets itself when its last client leaves, and drops a client that
    // connects meanwhile. A screenshot taken before a slow terminal has connected is such a last
    // client, and the terminal then cannot open the display.
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                             "tcp", "-br", "-noreset"});
    ::close(fds[1]);
    std::string number;
    char c;
    while (server_->started() && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

long image::count(std::uint32_t colour) const { return std::count(pixels.begin(), pixels.end(), colour); }

namespace {

std::uint32_t big_endian(const std::string& d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at])) << 24) | (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}

}  // namespace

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
    img.pixels.reserve(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + std::size_t(y) * line + x * 4;
            const std::uint32_t v = byte_order == 0
                                        ? std::uint32_t(std::uint8_t(d[at])) | (std::uint32_t(std::uint8_t(d[at + 1])) << 8) |
                                              (std::uint32_t(std::uint8_t(d[at + 2])) << 16)
                                        : big_endian(d, at) & 0xFFFFFF;
            img.pixels.push_back(v & 0xFFFFFF);
        }
    }
    return img;
}

}  // namespace testsupport
