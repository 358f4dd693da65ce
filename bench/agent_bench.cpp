// Timing of kestro-agent answering on loopback, beside bare UDP round trips of the same sizes
// to a responder process that does nothing else, measured in the same run, the two in turn so
// that both see the same machine:
//  1. block reads (a 40-byte request, a 552-byte reply), interleaved in rounds;
//  2. one reader asking 640x480 pages back to back, each request after the last answer (a
//     status request and 75 block reads a page), page by page in turn: every read answered
//     within the console's wait, and the whole within 1.1x the bare floor.
// Usage: agent_bench [round trips of each kind, default 20000] [pages, default 1000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench/udp_loopback.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::size_t request_size = 40, reply_size = 552;
constexpr int rounds = 20;

// The agent next to this program in bin/, or where the build put it.
std::string agent_path() {
    const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kestro-agent";
    if (std::filesystem::exists(beside)) return beside.string();
    return KESTRO_AGENT_PATH;
}

// Starts `kestro-agent --demo --port 0` (in `mode`) and reads the port from its address line.
pid_t start_agent(std::uint16_t& port, const char* mode = "3") {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        const std::string path = agent_path();
        ::execl(path.c_str(), path.c_str(), "--demo", "--mode", mode, "--port", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char line[64] = {};
    std::size_t got = 0;
    while (got < sizeof line - 1) {
        const ssize_t n = ::read(out[0], line + got, 1);
        if (n <= 0 || line[got] == '\n') break;
        ++got;
    }
    ::close(out[0]);
    // "[00000000] [7F000001PPPP]": the port is the last four hex digits of the node.
    if (got < 25) return -1;
    port = static_cast<std::uint16_t>(std::strtoul(std::string(line + 20, 4).c_str(), nullptr, 16));
    return pid;
}

// A block read of B800:0000, as the console sends it (the header's source is filled by the
// agent's driver from the datagram's sender).
std::array<std::uint8_t, request_size> block_read(std::uint16_t agent_port) {
    std::array<std::uint8_t, request_size> p{};
    p[0] = p[1] = 0xFF;
    p[3] = request_size;
    p[5] = 4;
    p[10] = 0x7F, p[13] = 0x01, p[14] = static_cast<std::uint8_t>(agent_port >> 8), p[15] = static_cast<std::uint8_t>(agent_port);
    p[16] = 0x87, p[17] = 0xE9, p[28] = 0x87, p[29] = 0xEA;
    p[30] = '1', p[31] = 'A', p[35] = 0xB8, p[37] = 0x02;  // segment B800h, quantity 512
    return p;
}

// One round trip in microseconds, or a negative number when no full reply came within a second.
double round_trip(int fd, const sockaddr_in& to, std::span<const std::uint8_t> request) {
    std::array<std::uint8_t, 2048> reply{};
    const auto start = clock_type::now();
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return -1;
    const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
    const auto end = clock_type::now();
    if (n != static_cast<ssize_t>(reply_size)) return -1;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// CPU time (user and system) a process has used, in microseconds.
double cpu_us(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // Fields 14 and 15, counted after the command name in parentheses.
    const char* p = std::strrchr(text, ')');
    if (!p || n == 0) return 0;
    unsigned long utime = 0, stime = 0;
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Puts a process on one CPU. The two servers share one and the client has another, so that
// neither kind of round trip is favoured by where the scheduler happens to place it.
void pin(pid_t pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(pid, sizeof set, &set);
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// One page as a reader that waits for each answer asks it: a status request, then the 75 blocks
// of a 640x480 page from A000:0000 on. A read whose answer has not come within the console's
// wait for a block (5 ticks) is lost, and the reader goes on with the next.
struct page_read {
    double us = 0;
    int lost = 0;
};

page_read read_page(int fd, const sockaddr_in& to, std::uint16_t port) {
    constexpr int blocks = 75;
    constexpr int console_wait_ms = 274;
    std::array<std::uint8_t, request_size> request = block_read(port);
    std::array<std::uint8_t, 2048> reply{};
    page_read page;
    const auto start = clock_type::now();
    for (int i = 0; i <= blocks; ++i) {
        const std::uint16_t offset = static_cast<std::uint16_t>(i == 0 ? 0 : (i - 1) * 512);
        request[30] = i == 0 ? '3' : '1';
        request[32] = static_cast<std::uint8_t>(offset), request[33] = static_cast<std::uint8_t>(offset >> 8);
        request[34] = 0x00, request[35] = 0xA0;
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, console_wait_ms) <= 0 || ::recv(fd, reply.data(), reply.size(), 0) <= 0) ++page.lost;
    }
    page.us = std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
    return page;
}

// Part 2, one reader on one socket against each side.
void pages_back_to_back(int pages, std::uint16_t bare_port) {
    std::uint16_t port = 0;
    const pid_t agent = start_agent(port, "12");
    if (agent < 0) {
        std::fprintf(stderr, "agent_bench: kestro-agent --mode 12 did not start\n");
        return;
    }
    if (::sysconf(_SC_NPROCESSORS_ONLN) >= 2) pin(agent, 1);  // beside the bare responder, as in part 1
    const int reader = bench::bound_udp_socket(), bare_reader = bench::bound_udp_socket();
    const sockaddr_in to_agent = bench::loopback(port), to_bare = bench::loopback(bare_port);
    double agent_us = 0, bare_us = 0;
    int agent_lost = 0, bare_lost = 0;
    for (int page = 0; page < pages; ++page) {
        const page_read a = read_page(reader, to_agent, port), b = read_page(bare_reader, to_bare, bare_port);
        agent_us += a.us, agent_lost += a.lost;
        bare_us += b.us, bare_lost += b.lost;
    }
    stop(agent);
    ::close(reader);
    ::close(bare_reader);
    const double ratio = agent_us / bare_us;
    std::printf("\none reader, %d 640x480 pages back to back (%d reads each side, in turn page by page):\n", pages,
                pages * 76);
    std::printf("  kestro-agent %8.2f s, %d reads lost (goal 0) %s\n", agent_us / 1e6, agent_lost,
                agent_lost == 0 ? "ok" : "MISSED");
    std::printf("  bare UDP     %8.2f s, %d reads lost\n", bare_us / 1e6, bare_lost);
    std::printf("  agent / bare %8.2fx (goal <= 1.1x) %s\n", ratio, ratio <= 1.1 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(rounds, std::atoi(argv[1])) : 20000;
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    std::uint16_t agent_port = 0, bare_port = 0;
    const pid_t agent = start_agent(agent_port);
    if (agent < 0) {
        std::fprintf(stderr, "agent_bench: kestro-agent did not start (%s)\n", agent_path().c_str());
        return 1;
    }
    const pid_t bare = bench::start_udp_responder(bare_port, reply_size);
    if (::sysconf(_SC_NPROCESSORS_ONLN) >= 2) {
        pin(0, 0);
        pin(agent, 1);
        pin(bare, 1);
    }
    // Round trips come from many client ports in turn, as many consoles would ask.
    std::vector<int> clients;
    for (int i = 0; i < 64; ++i) clients.push_back(bench::bound_udp_socket());
    std::size_t turn = 0;
    auto next_client = [&] { return clients[turn++ % clients.size()]; };
    const sockaddr_in to_agent = bench::loopback(agent_port), to_bare = bench::loopback(bare_port);
    const auto request = block_read(agent_port);

    for (int i = 0; i < 1000; ++i) {  // warm-up
        round_trip(next_client(), to_agent, request);
        round_trip(next_client(), to_bare, request);
    }
    std::vector<double> agent_us, bare_us;
    int lost = 0;
    double agent_cpu = 0, bare_cpu = 0;
    for (int r = 0; r < rounds; ++r) {
        double before = cpu_us(agent);
        for (int i = 0; i < count / rounds; ++i) {
            const double t = round_trip(next_client(), to_agent, request);
            if (t < 0) ++lost;
            else agent_us.push_back(t);
        }
        agent_cpu += cpu_us(agent) - before;
        before = cpu_us(bare);
        for (int i = 0; i < count / rounds; ++i) {
            const double t = round_trip(next_client(), to_bare, request);
            if (t < 0) ++lost;
            else bare_us.push_back(t);
        }
        bare_cpu += cpu_us(bare) - before;
    }
    stop(agent);
    if (agent_us.empty() || bare_us.empty()) {
        std::fprintf(stderr, "agent_bench: no replies\n");
        return 1;
    }

    const double am = bench::percentile(agent_us, 0.5), a99 = bench::percentile(agent_us, 0.99);
    const double bm = bench::percentile(bare_us, 0.5), b99 = bench::percentile(bare_us, 0.99);
    std::printf("round trips of each kind: %zu (lost: %d)\n", agent_us.size(), lost);
    std::printf("%-34s %10s %10s\n", "40-byte request, 552-byte reply", "median", "99th");
    std::printf("%-34s %8.1f us %8.1f us\n", "kestro-agent block read", am, a99);
    std::printf("%-34s %8.1f us %8.1f us\n", "bare UDP responder", bm, b99);
    std::printf("%-34s %9.2fx %9.2fx   (goal: within 1.5x)\n", "agent / bare", am / bm, a99 / b99);
    std::printf("CPU per round trip: agent %.1f us, bare responder %.1f us (clock ticks of %ld us)\n",
                agent_cpu / static_cast<double>(agent_us.size()), bare_cpu / static_cast<double>(bare_us.size()),
                1000000 / ::sysconf(_SC_CLK_TCK));
    pages_back_to_back(pages, bare_port);
    stop(bare);
    return 0;
}
