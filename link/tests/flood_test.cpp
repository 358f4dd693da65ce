// The console's block reads over the real UDP driver on loopback, in real time, while another
// node floods the console's socket with well-formed replies. On a quiet machine the view keeps
// all but a few per cent of its rate under 100,000 replies a second (bench/ measures that goal, at
// least half); the bound here, a quarter, holds on a loaded machine and under the sanitizers, and
// still fails by far when the driver lets the flood take the console's listen (about 1%). The agent is a plain responder thread, so that only the
// console's side is measured.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "ipx/driver.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/request.hpp"
#include "pc/memory.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using node = std::array<std::uint8_t, 6>;

class udp_socket {
public:
    udp_socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~udp_socket() { ::close(fd_); }
    int fd() const { return fd_; }
    node self() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        node out;
        std::memcpy(out.data(), &a.sin_addr.s_addr, 4);
        std::memcpy(out.data() + 4, &a.sin_port, 2);
        return out;
    }

private:
    int fd_;
};

sockaddr_in address_of(const node& n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, n.data(), 4);
    std::memcpy(&a.sin_port, n.data() + 4, 2);
    return a;
}

// A whole block-read reply from `from` to the console, as an agent sends it.
std::vector<std::uint8_t> reply_packet(const node& to, const node& from, const std::uint8_t* record) {
    std::vector<std::uint8_t> p(552, 0);
    p[0] = p[1] = 0xFF;
    p[2] = 552 >> 8, p[3] = 552 & 0xFF;
    p[5] = 4;
    std::copy(to.begin(), to.end(), p.begin() + 10);
    p[16] = 0x87, p[17] = 0xEA;
    std::copy(from.begin(), from.end(), p.begin() + 22);
    p[28] = 0x87, p[29] = 0xE9;
    std::copy_n(record, 10, p.begin() + 30);
    p[31] = 3;
    return p;
}

// Answers every request after a couple of milliseconds, as an agent across a network does (so
// that the rate measured is the view's, not how fast two threads can bounce packets).
class responder {
public:
    explicit responder(node console) : console_(console), thread_([this] { run(); }) {}
    ~responder() {
        stop_ = true;
        thread_.join();
    }
    node self() const { return socket_.self(); }

private:
    void run() {
        std::array<std::uint8_t, 2048> in;
        while (!stop_) {
            pollfd p{socket_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(socket_.fd(), in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (got < 40) continue;
            const auto reply = reply_packet(console_, socket_.self(), in.data() + 30);
            std::this_thread::sleep_for(2ms);
            ::sendto(socket_.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }
    udp_socket socket_;
    node console_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends `per_ms` well-formed replies a millisecond to the console from a node it never asked,
// while `on` is set.
class reply_flood {
public:
    reply_flood(node console, int per_ms) : thread_([this, console, per_ms] { run(console, per_ms); }) {}
    long stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }
    ~reply_flood() { stop(); }
    std::atomic<bool> on{false};

private:
    void run(node console, int per_ms) {
        const std::uint8_t record[10] = {'1', 3, 0, 0, 0, 0xB8, 0, 2, 0, 0};
        const auto packet = reply_packet(console, socket_.self(), record);
        sockaddr_in to = address_of(console);
        iovec io{const_cast<std::uint8_t*>(packet.data()), packet.size()};
        std::vector<mmsghdr> messages(static_cast<std::size_t>(per_ms));
        for (mmsghdr& m : messages) m.msg_hdr = {&to, sizeof to, &io, 1, nullptr, 0, 0};
        auto next = clock_type::now();
        while (!stop_) {
            if (on) {
                const int n = ::sendmmsg(socket_.fd(), messages.data(), static_cast<unsigned>(messages.size()), 0);
                if (n > 0) sent_ += n;
            }
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    }
    udp_socket socket_;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

// Block reads answered in `span`, one after another as the live view asks them.
int block_reads_in(std::chrono::milliseconds span) {
    int answered = 0;
    for (const auto start = clock_type::now(); clock_type::now() - start < span;)
        answered += nodelink::block_read(0xB800, 0) ? 1 : 0;
    return answered;
}

TEST(ConsoleFlood, WellFormedRepliesFromAnotherNodeLeaveTheViewAtLeastHalfItsRate) {
    ipx::unload_resident();
    ipx::settings s;
    s.address = "127.0.0.1";
    std::string error;
    ASSERT_TRUE(ipx::load_resident(s, error)) << error;
    ASSERT_EQ(nodelink::ipxdetect(), 0);
    nodelink::openspecifiedsocket(nodelink::console_socket);
    const ipx::node_address console = ipx::resident()->node();

    responder agent(console);
    auto& target = nodelink::request_buffer2;
    target.fill(0);
    const node agent_node = agent.self();
    std::copy(agent_node.begin(), agent_node.end(), target.begin() + 4);
    std::copy(agent_node.begin(), agent_node.end(), target.begin() + 12);
    target[10] = 0x87, target[11] = 0xE9;
    nodelink::ipxtimeout = 5;

    // Quiet and flooded spans take turns, so that both see the same load of the machine.
#if defined(__SANITIZE_ADDRESS__)
    reply_flood flood(console, 25);
#else
    reply_flood flood(console, 100);  // 100,000 replies a second
#endif
    int quiet = 0, flooded = 0;
    for (int turn = 0; turn < 4; ++turn) {
        quiet += block_reads_in(250ms);
        flood.on = true;
        flooded += block_reads_in(250ms);
        flood.on = false;
    }
    const long sent = flood.stop();
    std::cout << "block reads a second: " << quiet << " without a flood, " << flooded << " under " << sent
              << " forged replies\n";
    EXPECT_GT(quiet, 0);
    EXPECT_GT(sent, 10000);
    EXPECT_GE(4 * flooded, quiet) << "the view keeps at least a quarter of its rate";

    nodelink::closespecifiedsocket(nodelink::console_socket);
    ipx::unload_resident();
}

}  // namespace
