// The relay's thread: registrations and relaying.
#include "tests/support/ipxnet_relay.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace test_support {
namespace {

using node = std::array<std::uint8_t, 6>;

std::uint16_t get16(const std::vector<std::uint8_t>& p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
void put16(std::vector<std::uint8_t>& p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v >> 8);
    p[at + 1] = static_cast<std::uint8_t>(v);
}
node node_at(const std::vector<std::uint8_t>& p, std::size_t at) {
    node n;
    std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), 6, n.begin());
    return n;
}
node node_of(const sockaddr_in& a) {
    node n;
    std::memcpy(n.data(), &a.sin_addr.s_addr, 4);
    std::memcpy(n.data() + 4, &a.sin_port, 2);
    return n;
}

int loopback_socket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ipxnet_relay::ipxnet_relay(std::uint16_t port) : fd_(loopback_socket(port)) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

ipxnet_relay::~ipxnet_relay() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::size_t ipxnet_relay::registered() const {
    std::lock_guard lock(mutex_);
    return stations_.size();
}

std::vector<ipxnet_relay::bytes> ipxnet_relay::relayed() const {
    std::lock_guard lock(mutex_);
    return relayed_;
}

void ipxnet_relay::run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        bytes d(2048);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 30) continue;
        d.resize(static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        const bool registration = get16(d, 16) == 2 && d[10] == 0 && d[11] == 0 && d[12] == 0 && d[13] == 0;
        if (registration) {
            answer_registration(from);
        } else {
            relay(d);
        }
    }
}

void ipxnet_relay::answer_registration(const sockaddr_in& from) {
    // Destination node = the station's address and port, as the server sees them.
    bytes answer(30, 0);
    put16(answer, 0, 0xFFFF);
    put16(answer, 2, 30);
    const node assigned = node_of(from);
    std::copy(assigned.begin(), assigned.end(), answer.begin() + 10);
    put16(answer, 16, 2);
    put16(answer, 26, port_);
    put16(answer, 28, 2);
    stations_.push_back(from);
    ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
}

void ipxnet_relay::relay(const bytes& d) {
    relayed_.push_back(d);
    const node destination = node_at(d, 10), source = node_at(d, 22);
    const bool broadcast = destination[0] == 0xFF && destination[1] == 0xFF && destination[2] == 0xFF &&
                           destination[3] == 0xFF;
    for (const sockaddr_in& s : stations_) {
        const node station = node_of(s);
        if (broadcast ? station != source : station == destination)
            ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&s), sizeof s);
    }
}

}  // namespace test_support
