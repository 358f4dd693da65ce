// Timing of the IPX driver over UDP on loopback, against bare UDP in the same run:
//  1. round trip of a 40-byte request and a 552-byte reply between two stations (the console's
//     block read), each station its own process polling its ECB as a DOS program does;
//  2. the same sizes as a bare UDP ping-pong with blocking sockets;
//  3. the CPU a program spends polling a listen (flag and interval marker) that waits 1 s for
//     nothing.
// Usage: ipx_bench [round trips, default 20000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/udp_loopback.hpp"
#include "ipx/driver.hpp"
#include "ipx/packet.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/memory.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::uint16_t console_socket = ipx::held_socket(0x87EA), agent_socket = ipx::held_socket(0x87E9);
constexpr std::size_t request_size = 40, reply_size = 552;

// An ECB with one buffer, placed in emulated memory.
struct station_ecb {
    ipx::ecb<1>* ecb;
    pc::far_ptr far;
    std::uint8_t* buffer;

    station_ecb(std::uint16_t offset, std::uint16_t socket, std::uint16_t size) {
        ecb = &pc::place<ipx::ecb<1>>(0x2000, offset);
        far = pc::far_address_of(ecb);
        buffer = pc::host_pointer(pc::linear(0x3000, offset), size);
        ecb->socketnumber = socket;
        ecb->fragmentcount = 1;
        ecb->fragments[0] = {pc::far_address_of(buffer), size};
    }
    bool in_use() const { return std::atomic_ref<std::uint8_t>(ecb->inuseflag).load(std::memory_order_acquire); }
    void address(const ipx::node_address& to, std::uint16_t socket_wire) {
        ipx::packet::put_node(std::span(buffer, 30), ipx::packet::destination_node, to);
        ipx::packet::put16(std::span(buffer, 30), ipx::packet::destination_socket, socket_wire);
        buffer[ipx::packet::packet_type] = 4;
        ecb->immediateaddress = to;
    }
};

std::unique_ptr<ipx::driver> loopback_station() {
    ipx::settings s;
    s.address = "127.0.0.1";
    std::string error;
    auto t = ipx::open_udp(s, error);
    if (!t) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return std::make_unique<ipx::driver>(std::move(t), s.network);
}

// Polls the flag and the marker until the ECB completes.
void wait_for(ipx::driver& d, const station_ecb& e) {
    while (e.in_use()) d.interval_marker();
}

// The agent side: answers every request with a 552-byte reply, polling as a DOS program does.
[[noreturn]] void agent_process(int report_fd) {
    auto agent = loopback_station();
    std::uint16_t socket = agent_socket;
    agent->open_socket(socket);
    station_ecb in(0x0000, agent_socket, 30 + 10), out(0x0100, agent_socket, reply_size);
    agent->listen_for_packet(in.far);  // before the console learns where to send
    const ipx::node_address node = agent->node();
    if (::write(report_fd, node.data(), node.size()) != static_cast<ssize_t>(node.size())) std::_Exit(1);
    for (;;) {
        wait_for(*agent, in);
        out.address(in.ecb->immediateaddress, 0x87EA);
        // Listening again before answering, as an agent must: the next request may follow at once.
        agent->listen_for_packet(in.far);
        agent->send_packet(out.far);
    }
}

struct figures {
    double mean_us, median_us, p99_us;
};

figures summarise(const std::vector<double>& us) {
    double sum = 0;
    for (double x : us) sum += x;
    return {sum / us.size(), bench::percentile(us, 0.5), bench::percentile(us, 0.99)};
}

figures ipx_round_trips(int count) {
    int report[2];
    if (::pipe(report) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) agent_process(report[1]);
    ipx::node_address agent_node;
    if (::read(report[0], agent_node.data(), agent_node.size()) != static_cast<ssize_t>(agent_node.size())) std::exit(1);

    auto console = loopback_station();
    std::uint16_t socket = console_socket;
    console->open_socket(socket);
    station_ecb request(0x0200, console_socket, request_size), reply(0x0300, console_socket, reply_size);
    request.address(agent_node, 0x87E9);
    std::vector<double> us;
    for (int i = 0; i < count + count / 10; ++i) {
        const auto start = clock_type::now();
        console->listen_for_packet(reply.far);
        console->send_packet(request.far);
        wait_for(*console, reply);
        const double took = std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
        if (i >= count / 10) us.push_back(took);  // the first tenth warms up
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    ::close(report[1]);
    return summarise(us);
}

figures bare_udp_round_trips(int count) {
    std::uint16_t echo_port = 0;
    const pid_t child = bench::start_udp_responder(echo_port, reply_size);
    const sockaddr_in echo_address = bench::loopback(echo_port);
    const int fd = bench::bound_udp_socket();
    std::vector<std::uint8_t> request(request_size, 0x33), in(2048);
    std::vector<double> us;
    for (int i = 0; i < count + count / 10; ++i) {
        const auto start = clock_type::now();
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&echo_address), sizeof echo_address);
        ::recv(fd, in.data(), in.size(), 0);
        const double took = std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
        if (i >= count / 10) us.push_back(took);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fd);
    return summarise(us);
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Share of one core spent polling a listen for `wait`, and the number of polls made.
std::pair<double, long> idle_wait_cost(std::chrono::milliseconds wait) {
    auto console = loopback_station();
    std::uint16_t socket = console_socket;
    console->open_socket(socket);
    station_ecb listen(0x0400, console_socket, reply_size);
    console->listen_for_packet(listen.far);
    const double cpu_before = cpu_seconds();
    const auto start = clock_type::now();
    long polls = 0;
    while (listen.in_use() && clock_type::now() - start < wait) {
        console->interval_marker();
        ++polls;
    }
    const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
    console->cancel_event(listen.far);
    return {(cpu_seconds() - cpu_before) / wall, polls};
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 20000;
    const figures bare = bare_udp_round_trips(count);
    const figures kestro = ipx_round_trips(count);
    std::printf("round trip, 40-byte request / 552-byte reply, %d exchanges on loopback\n", count);
    std::printf("  bare UDP ping-pong : mean %7.2f us  median %7.2f us  p99 %7.2f us\n", bare.mean_us, bare.median_us,
                bare.p99_us);
    std::printf("  IPX driver stations: mean %7.2f us  median %7.2f us  p99 %7.2f us\n", kestro.mean_us,
                kestro.median_us, kestro.p99_us);
    std::printf("  ratio (median)     : %.2fx   (goal: within 1.5x)\n", kestro.median_us / bare.median_us);
    const auto [share, polls] = idle_wait_cost(std::chrono::seconds(1));
    std::printf("polling a listen that waits 1 s for nothing: %.2f%% of a core, %ld polls  (goal: under 2%%)\n",
                share * 100, polls);
    return 0;
}
