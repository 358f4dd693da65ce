// Timing of the live view against a local kestro-agent, each figure beside the same number of
// bare UDP round trips of the same sizes, the two taking turns pass by pass in one run:
//  1. one text pass: a status request and 8 block reads (viewremote in mode 3);
//  2. 640x480 pages read back to back: a status request and 75 block reads a page (viewremote
//     in mode 12h), every read kept and the whole at 1.1x the bare floor; beside it a bare client
//     that, as the console does, looks for each answer without sleeping (its third turn);
//  3. the CPU the console spends viewing a workstation that has stopped answering.
// Beside each timing, the CPU each of the four processes spent a read (console, kestro-agent,
// bare client, bare responder), from the scheduler's own account: what either side adds to the
// floor, whatever the machine's load does to the timings.
// Usage: view_bench [text passes, default 300] [640x480 pages, default 1000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <time.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_cpu.hpp"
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

// Nanoseconds another process has run on a CPU (read it only while it waits).
double cpu_ns(pid_t pid) { return bench::process_cpu_seconds(pid) * 1e9; }

// Nanoseconds this thread has run, up to now even while it has not slept.
double own_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Microseconds for one pass of bare round trips: one status-sized, then `blocks` block-sized.
class bare_passes {
public:
    explicit bare_passes(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)), to_(bench::loopback(port)) {}
    ~bare_passes() { ::close(fd_); }
    // `awake`: each answer looked for without sleeping (for up to 1 ms), as the console does.
    double pass(int blocks, bool awake = false) {
        std::array<std::uint8_t, request_size> request{};
        std::array<std::uint8_t, 2048> in{};
        const auto start = clock_type::now();
        for (int i = 0; i <= blocks; ++i) {
            request[30] = i == 0 ? '3' : '1';
            ::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
            if (!awake || !look_awake(in)) ::recv(fd_, in.data(), in.size(), 0);
        }
        return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
    }

private:
    bool look_awake(std::array<std::uint8_t, 2048>& in) {
        const auto until = clock_type::now() + std::chrono::milliseconds(1);
        do {
            if (::recv(fd_, in.data(), in.size(), MSG_DONTWAIT) >= 0) return true;
        } while (clock_type::now() < until);
        return false;
    }

public:

private:
    int fd_;
    sockaddr_in to_;
};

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

// Microseconds for one pass of the console's live view; `incomplete` counts the passes a
// block read timed out in.
double console_pass(std::uint8_t mode, int& incomplete) {
    const auto start = clock_type::now();
    nodelink::viewremote(mode);
    const double us = std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
    if (nodelink::active_target == 0 && nodelink::elapsedtime > nodelink::ipxtimeout) ++incomplete;
    return us;
}

struct turns {
    std::vector<double> console, bare, bare_awake;
    int incomplete = 0;
    // CPU nanoseconds during the console's passes (console, agent) and the bare ones (client, responder).
    double console_cpu = 0, agent_cpu = 0, client_cpu = 0, responder_cpu = 0;
};

// `passes` passes of the console's view of `mode` and of the bare round trips, in turn.
turns in_turn(std::uint8_t mode, int blocks, int passes, bare_passes& bare, pid_t agent, pid_t responder) {
    pc::set_mode(mode);  // already in the mode shown: every pass copies
    turns t;
    for (int p = 0; p < passes; ++p) {
        const double agent0 = cpu_ns(agent), console0 = own_cpu_ns();
        t.console.push_back(console_pass(mode, t.incomplete));
        const double console1 = own_cpu_ns(), agent1 = cpu_ns(agent);
        const double responder0 = cpu_ns(responder), client0 = own_cpu_ns();
        t.bare.push_back(bare.pass(blocks));
        const double client1 = own_cpu_ns(), responder1 = cpu_ns(responder);
        t.console_cpu += console1 - console0, t.agent_cpu += agent1 - agent0;
        t.client_cpu += client1 - client0, t.responder_cpu += responder1 - responder0;
        t.bare_awake.push_back(bare.pass(blocks, true));
    }
    return t;
}

void cpu_per_read(const turns& t, int reads_a_pass) {
    const double reads = static_cast<double>(t.console.size()) * reads_a_pass * 1e3;  // ns to us
    std::printf("  CPU a read: console %.1f us + agent %.1f us | bare client %.1f us + responder %.1f us\n",
                t.console_cpu / reads, t.agent_cpu / reads, t.client_cpu / reads, t.responder_cpu / reads);
}

double sum(const std::vector<double>& v) {
    double total = 0;
    for (const double x : v) total += x;
    return total;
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
    const int pages = argc > 2 ? std::atoi(argv[2]) : 1000;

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
    const pid_t bare_responder = bench::start_udp_responder(bare_port, [](std::span<const std::uint8_t> request) {
        // A status reply to a status request, a block to anything else, as the agent answers.
        return request.size() > 30 && request[30] == '3' ? status_reply_size : block_reply_size;
    });
    bare_passes bare(bare_port);

    const agent_process text_agent = start_agent({"--demo"});
    aim_at(text_agent.port);
    in_turn(3, 8, 20, bare, text_agent.pid, bare_responder);  // warm up
    const turns text = in_turn(3, 8, passes, bare, text_agent.pid, bare_responder);
    compare("text pass (1 + 8 requests)", text.console, text.bare);
    cpu_per_read(text, 9);
    if (text.incomplete) std::printf("  %d text passes timed out\n", text.incomplete);
    stop(text_agent.pid);

    const agent_process picture_agent = start_agent({"--demo", "--mode", "12"});
    aim_at(picture_agent.port);
    in_turn(0x12, 75, 5, bare, picture_agent.pid, bare_responder);
    const turns picture = in_turn(0x12, 75, pages, bare, picture_agent.pid, bare_responder);
    compare("640x480 page (1 + 75)", picture.console, picture.bare);
    cpu_per_read(picture, 76);
    const double whole = sum(picture.console) / sum(picture.bare);
    std::printf("  %d pages back to back: %.2f s against %.2f s bare: %.2fx (goal <= 1.1x) %s; %d pages timed out "
                "(goal 0) %s\n",
                pages, sum(picture.console) / 1e6, sum(picture.bare) / 1e6, whole, whole <= 1.1 ? "ok" : "MISSED",
                picture.incomplete, picture.incomplete == 0 ? "ok" : "MISSED");
    // The console does not sleep while an answer is due; beside a bare client that does the same,
    // what is left is the console's and the agent's own work.
    std::printf("  beside bare UDP that looks for each answer without sleeping too: %.2f s, %.2fx\n",
                sum(picture.bare_awake) / 1e6, sum(picture.console) / sum(picture.bare_awake));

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

    stop(bare_responder);
    return 0;
}
