// Timing of the live view against a local kestro-agent, each figure beside the same number of
// bare UDP round trips of the same sizes measured in the same run:
//  1. one text pass: a status request and 8 block reads (viewremote in mode 3);
//  2. one 640x480 pass: a status request and 75 block reads (viewremote in mode 12h);
//  3. the CPU the console spends viewing a workstation that has stopped answering.
// Usage: view_bench [passes, default 300]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/udp_loopback.hpp"
#include "ipx/driver.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/remote_viewer.hpp"
#include "link/request.hpp"
#include "pc/clock.hpp"
#include "pc/video_bios.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::size_t request_size = 40, status_reply_size = 40, block_reply_size = 552;

// Microseconds for one pass of bare round trips: one status-sized, then `blocks` block-sized.
std::vector<double> bare_passes(std::uint16_t port, int blocks, int passes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = bench::loopback(port);
    std::array<std::uint8_t, request_size> request{};
    std::array<std::uint8_t, 2048> in{};
    std::vector<double> times;
    for (int p = 0; p < passes; ++p) {
        const auto start = clock_type::now();
        for (int i = 0; i <= blocks; ++i) {
            request[30] = i == 0 ? '3' : '1';
            ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ::recv(fd, in.data(), in.size(), 0);
        }
        times.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    ::close(fd);
    return times;
}

struct agent_process {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

agent_process start_agent(const std::vector<std::string>& source) {
    agent_process a;
    {
        const int fd = bench::bound_udp_socket();
        a.port = bench::port_of(fd);
        ::close(fd);
    }
    int ready[2];
    if (::pipe(ready) != 0) std::exit(1);
    a.pid = ::fork();
    if (a.pid == 0) {
        ::dup2(ready[1], 1);
        std::vector<std::string> args{std::string(KESTRO_BIN_DIR) + "/kestro-agent", "--port", std::to_string(a.port)};
        args.insert(args.end(), source.begin(), source.end());
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(ready[0]);
    return a;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

void aim_at(std::uint16_t port) {
    auto& rb = nodelink::request_buffer2;
    rb.fill(0);
    const std::array<std::uint8_t, 6> node{0x7F, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    std::copy(node.begin(), node.end(), rb.begin() + 4);
    std::copy(node.begin(), node.end(), rb.begin() + 12);
}

std::vector<double> console_passes(std::uint8_t mode, int passes, int& incomplete) {
    pc::set_mode(mode);  // already in the mode shown: every pass copies
    std::vector<double> times;
    incomplete = 0;
    for (int p = 0; p < passes; ++p) {
        const auto start = clock_type::now();
        nodelink::viewremote(mode);
        times.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
        if (nodelink::active_target == 0 && nodelink::elapsedtime > nodelink::ipxtimeout) ++incomplete;
    }
    return times;
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void compare(const char* what, const std::vector<double>& console, const std::vector<double>& bare) {
    const double c = bench::percentile(console, 0.5), b = bench::percentile(bare, 0.5);
    std::printf("%-28s console median %8.1f us  p99 %8.1f us | bare UDP median %8.1f us  p99 %8.1f us | ratio %.2fx (goal <= 1.5x)\n",
                what, c, bench::percentile(console, 0.99), b, bench::percentile(bare, 0.99), c / b);
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 300;

    ipx::settings s;
    s.address = "127.0.0.1";
    std::string error;
    if (!ipx::load_resident(s, error)) {
        std::fprintf(stderr, "view_bench: %s\n", error.c_str());
        return 1;
    }
    nodelink::ipxdetect();
    nodelink::openspecifiedsocket(nodelink::console_socket);
    nodelink::ipxtimeout = 5;

    std::uint16_t bare_port = 0;
    const pid_t bare = bench::start_udp_responder(bare_port, [](std::span<const std::uint8_t> request) {
        // A status reply to a status request, a block to anything else, as the agent answers.
        return request.size() > 30 && request[30] == '3' ? status_reply_size : block_reply_size;
    });

    const agent_process text_agent = start_agent({"--demo"});
    aim_at(text_agent.port);
    int incomplete = 0;
    console_passes(3, 20, incomplete);  // warm up
    const auto text = console_passes(3, passes, incomplete);
    compare("text pass (1 + 8 requests)", text, bare_passes(bare_port, 8, passes));
    if (incomplete) std::printf("  %d text passes timed out\n", incomplete);
    stop(text_agent.pid);

    const agent_process picture_agent = start_agent({"--demo", "--mode", "12"});
    aim_at(picture_agent.port);
    console_passes(0x12, 5, incomplete);
    const auto picture = console_passes(0x12, passes / 3, incomplete);
    compare("640x480 pass (1 + 75)", picture, bare_passes(bare_port, 75, passes / 3));
    if (incomplete) std::printf("  %d graphics passes timed out\n", incomplete);

    // The agent stops answering; the view goes on as the console runs it: a pass, then 250 ms.
    stop(picture_agent.pid);
    pc::set_mode(3);
    const auto wall_start = clock_type::now();
    const double cpu_start = cpu_seconds();
    while (clock_type::now() - wall_start < std::chrono::seconds(6)) {
        nodelink::viewremote(3);
        pc::delay(250);
    }
    const double wall = std::chrono::duration<double>(clock_type::now() - wall_start).count();
    std::printf("viewing a silent workstation: %.2f%% of a core over %.1f s (goal < 5%%)\n",
                100.0 * (cpu_seconds() - cpu_start) / wall, wall);

    stop(bare);
    return 0;
}
