// Floods of a million packets and what they leave of the work they get in the way of, each
// figure beside its goal:
//  1. refused status requests at the agent (100,000 a second for 10 s from a station it does not
//     answer): the share of an allowed console's view passes kept, and the agent's CPU, for --demo
//     and --vcsa (goals: at least 90% of the passes; --vcsa within 2x the CPU of --demo);
//  2. well-formed replies at the console from a node it never asked (100,000 a second for 10 s):
//     the console's block-read rate against its rate without the flood (goal: at least half);
//  3. the answer budget both ways, for a station on the network that the agent allows: block
//     reads from its address at 100,000 a second, as a flood with that address forged would
//     come (what goes back to the address: goal within the budget, 1,000 at once and 2,000 a
//     second), and the same address reading pages back to back, waiting for each answer (goal:
//     no read lost).
// Parts 1 and 3 run in a network namespace of their own (root), the other station on a second
// address.
// Usage: flood_bench [seconds of each flood, default 10]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipx/driver.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/request.hpp"

namespace {

using namespace std::chrono_literals;

// A network namespace of this program's own, with the refused station's address beside the
// agent's on loopback. False when it cannot be made (not root).
bool enter_private_network() {
    return ::unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0 &&
           std::system("ip addr add 10.77.0.1/24 dev lo && ip addr add 10.77.0.2/24 dev lo") == 0;
}

using clock_type = std::chrono::steady_clock;
constexpr int per_ms = 100;  // 100,000 packets a second
constexpr auto console_limit = 274ms;

sockaddr_in address(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

int socket_on(const char* ip) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = address(ip, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

std::vector<std::uint8_t> request(std::uint8_t command, std::uint16_t offset) {
    std::vector<std::uint8_t> p(40, 0);
    p[0] = p[1] = 0xFF;
    p[3] = 40;
    p[5] = 4;
    p[16] = 0x87, p[17] = 0xE9, p[28] = 0x87, p[29] = 0xEA;
    p[30] = command, p[31] = 'A';
    p[32] = static_cast<std::uint8_t>(offset), p[33] = static_cast<std::uint8_t>(offset >> 8);
    if (command == '1') p[35] = 0xB8, p[37] = 0x02;
    return p;
}

// Sends `packet` to `to` from `fd`, per_ms times a millisecond, for `span`; the count sent.
long flood(int fd, const sockaddr_in& to, const std::vector<std::uint8_t>& packet, std::chrono::seconds span) {
    iovec io{const_cast<std::uint8_t*>(packet.data()), packet.size()};
    std::vector<mmsghdr> messages(per_ms);
    for (mmsghdr& m : messages) {
        m.msg_hdr = {};
        m.msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
        m.msg_hdr.msg_namelen = sizeof to;
        m.msg_hdr.msg_iov = &io;
        m.msg_hdr.msg_iovlen = 1;
    }
    long sent = 0;
    const auto end = clock_type::now() + span;
    for (auto next = clock_type::now(); next < end; next += 1ms) {
        const int n = ::sendmmsg(fd, messages.data(), per_ms, 0);
        if (n > 0) sent += n;
        std::this_thread::sleep_until(next);
    }
    return sent;
}

std::string agent_path() {
    const auto self = std::string(::realpath("/proc/self/exe", nullptr));
    return self.substr(0, self.rfind('/')) + "/kestro-agent";
}

// The agent with `args`, and its UDP port from its address line.
pid_t start_agent(std::vector<std::string> args, std::uint16_t& port) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);  // its log of the refused station
        ::dup2(quiet, 2);
        std::vector<char*> argv;
        std::string path = agent_path();
        argv.push_back(path.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char line[32] = {};
    ssize_t got = 0;
    while (got < 26) {
        const ssize_t n = ::read(out[0], line + got, 26 - static_cast<std::size_t>(got));
        if (n <= 0) break;
        got += n;
    }
    // "[00000000] [7F00000187E9]": the port is the last four hex digits.
    port = static_cast<std::uint16_t>(std::strtoul(std::string(line + 20, 4).c_str(), nullptr, 16));
    std::thread([fd = out[0]] {  // keep reading so that the agent never blocks on its output
        char buffer[256];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }).detach();
    return pid;
}

double cpu_seconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char text[1024] = {};
    std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* p = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool receive(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    std::array<std::uint8_t, 2048> in;
    return ::recv(fd, in.data(), in.size(), 0) == 552;
}

// Part 1 for one source: passes kept and the agent's CPU under the refused flood.
void refused_flood(const char* source, std::vector<std::string> args, std::chrono::seconds span, double& cpu) {
    args.insert(args.end(), {"--address", "0.0.0.0", "--port", "0"});
    std::uint16_t port = 0;
    const pid_t agent = start_agent(args, port);
    const int outsider = socket_on("10.77.0.2"), console = socket_on("127.0.0.1");
    if (agent < 0 || port == 0 || outsider < 0 || console < 0) {
        std::printf("%-8s could not start (agent, or a socket on 10.77.0.2)\n", source);
        return;
    }
    std::atomic<long> sent{0};
    const double cpu_before = cpu_seconds(agent);
    std::thread flooder([&] { sent = flood(outsider, address("10.77.0.1", port), request('3', 0), span); });
    const sockaddr_in to = address("127.0.0.1", port);
    int passes = 0, kept = 0;
    for (const auto end = clock_type::now() + span; clock_type::now() < end; ++passes) {
        bool whole = true;
        for (std::uint16_t offset = 0; offset < 4000 && whole; offset += 512) {
            const auto r = request('1', offset);
            ::sendto(console, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            whole = receive(console, console_limit);
        }
        kept += whole;
        std::this_thread::sleep_for(20ms);
    }
    flooder.join();
    cpu = cpu_seconds(agent) - cpu_before;
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    ::close(outsider);
    ::close(console);
    std::printf("%-8s %9ld refused requests: console kept %4d of %4d passes (%5.1f%%, goal >= 90%%); agent CPU %5.1f%%\n",
                source, sent.load(), kept, passes, 100.0 * kept / std::max(passes, 1),
                100.0 * cpu / static_cast<double>(span.count()));
}

// Part 3: what an allowed address gets back, flooded from or reading in turn.
void budget_both_ways(std::chrono::seconds span) {
    std::uint16_t port = 0;
    const pid_t agent = start_agent({"--demo", "--address", "0.0.0.0", "--port", "0", "--allow", "10.77.0.2"}, port);
    const int victim = socket_on("10.77.0.2");
    if (agent < 0 || port == 0 || victim < 0) {
        std::printf("budget   could not start (agent, or a socket on 10.77.0.2)\n");
        return;
    }
    const sockaddr_in to = address("10.77.0.1", port);
    std::atomic<bool> flooding{true};
    std::atomic<long> back{0}, back_bytes{0};
    std::thread counter([&] {  // everything that comes back to the address
        std::array<std::uint8_t, 2048> in;
        while (flooding) {
            pollfd p{victim, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(victim, in.data(), in.size(), 0);
            if (n > 0) ++back, back_bytes += n;
        }
    });
    const auto start = clock_type::now();
    const long sent = flood(victim, to, request('1', 0), span);
    std::this_thread::sleep_for(500ms);  // the last answers in flight
    flooding = false;
    counter.join();
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    const double allowed = 1000 + 2000 * seconds;
    std::printf("budget   %9ld block reads from an allowed address: %ld answers back (%.0f a second; goal within "
                "%.0f) %s; %.2f bytes back for each byte sent\n",
                sent, back.load(), static_cast<double>(back.load()) / seconds, allowed,
                back.load() <= allowed ? "ok" : "MISSED", static_cast<double>(back_bytes.load()) / (40.0 * sent));

    // The same address as a reader waiting for each answer, past its budget (spent by the flood
    // just before, and refilled at 2,000 a second): every read answered, only later.
    std::this_thread::sleep_for(600ms);  // the budget refilled
    constexpr int pages = 100, blocks = 75;
    int lost = 0;
    const auto read_start = clock_type::now();
    for (int page = 0; page < pages; ++page) {
        for (int block = 0; block < blocks; ++block) {
            const auto r = request('1', static_cast<std::uint16_t>(block * 512));
            ::sendto(victim, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (!receive(victim, console_limit)) ++lost;
        }
    }
    const double read_seconds = std::chrono::duration<double>(clock_type::now() - read_start).count();
    std::printf("budget   %9d block reads waiting for each answer from the same address: %d lost (goal 0) %s, %.0f "
                "a second\n",
                pages * blocks, lost, lost == 0 ? "ok" : "MISSED", pages * blocks / read_seconds);
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    ::close(victim);
}

// Part 2: the console's own block reads (the real driver over UDP) against a responder thread,
// quiet and under a flood of replies from another node.
void reply_flood(std::chrono::seconds span) {
    ipx::settings s;
    s.address = "127.0.0.1";
    std::string error;
    if (!ipx::load_resident(s, error) || nodelink::ipxdetect() != 0) {
        std::printf("console: no driver: %s\n", error.c_str());
        return;
    }
    nodelink::openspecifiedsocket(nodelink::console_socket);
    const ipx::node_address console = ipx::resident()->node();
    sockaddr_in console_at{};
    console_at.sin_family = AF_INET;
    std::memcpy(&console_at.sin_addr.s_addr, console.data(), 4);
    std::memcpy(&console_at.sin_port, console.data() + 4, 2);

    const int agent = socket_on("127.0.0.1"), forger = socket_on("127.0.0.1");
    sockaddr_in agent_at{};
    socklen_t len = sizeof agent_at;
    ::getsockname(agent, reinterpret_cast<sockaddr*>(&agent_at), &len);
    auto reply_from = [&](const sockaddr_in& from) {
        std::vector<std::uint8_t> p(552, 0);
        p[0] = p[1] = 0xFF, p[2] = 0x02, p[3] = 0x28, p[5] = 4;
        std::memcpy(p.data() + 10, console.data(), 6);
        p[16] = 0x87, p[17] = 0xEA;
        std::memcpy(p.data() + 22, &from.sin_addr.s_addr, 4);
        std::memcpy(p.data() + 26, &from.sin_port, 2);
        p[28] = 0x87, p[29] = 0xE9, p[30] = '1', p[31] = 3;
        return p;
    };
    std::atomic<bool> stop{false};
    std::thread responder([&] {
        const auto reply = reply_from(agent_at);
        std::array<std::uint8_t, 2048> in;
        while (!stop) {
            pollfd p{agent, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            if (::recv(agent, in.data(), in.size(), 0) < 40) continue;
            std::this_thread::sleep_for(2ms);  // an agent across a network
            ::sendto(agent, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&console_at), sizeof console_at);
        }
    });
    auto& target = nodelink::request_buffer2;
    target.fill(0);
    std::memcpy(target.data() + 4, &agent_at.sin_addr.s_addr, 4);
    std::memcpy(target.data() + 8, &agent_at.sin_port, 2);
    std::copy_n(target.begin() + 4, 6, target.begin() + 12);
    target[10] = 0x87, target[11] = 0xE9;
    nodelink::ipxtimeout = 5;
    auto reads_for = [](std::chrono::seconds t) {
        int n = 0;
        for (const auto end = clock_type::now() + t; clock_type::now() < end;) n += nodelink::block_read(0xB800, 0);
        return n;
    };
    const int quiet = reads_for(span);
    sockaddr_in forger_at{};
    len = sizeof forger_at;
    ::getsockname(forger, reinterpret_cast<sockaddr*>(&forger_at), &len);
    long sent = 0;
    std::thread flooder([&] { sent = flood(forger, console_at, reply_from(forger_at), span); });
    const int flooded = reads_for(span);
    flooder.join();
    stop = true;
    responder.join();
    std::printf("console  %9ld forged replies: %d block reads flooded against %d quiet (%.2fx, goal >= 0.50x)\n", sent,
                flooded, quiet, static_cast<double>(flooded) / std::max(quiet, 1));
    nodelink::closespecifiedsocket(nodelink::console_socket);
    ipx::unload_resident();
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds span(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    if (!enter_private_network()) {
        std::printf("agent parts left out: no private network namespace (needs root and ip)\n");
    } else {
        double demo = 0, vcsa = 0;
        refused_flood("--demo", {"--demo"}, span, demo);
        if (::access("/dev/vcsa1", R_OK) == 0) {
            refused_flood("--vcsa", {"--vcsa", "/dev/vcsa1"}, span, vcsa);
            std::printf("--vcsa CPU / --demo CPU: %.2fx (goal: within 2x)\n", vcsa / std::max(demo, 0.001));
        } else {
            std::printf("--vcsa left out: no readable /dev/vcsa1\n");
        }
        budget_both_ways(span);
    }
    reply_flood(span);
    return 0;
}
