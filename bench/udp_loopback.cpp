// Loopback sockets, the bare UDP responder and percentiles for the benchmarks.
#include "bench/udp_loopback.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace bench {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int bound_udp_socket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in a = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

pid_t start_udp_responder(std::uint16_t& port, const reply_size_rule& reply_size) {
    const int fd = bound_udp_socket();
    port = port_of(fd);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::array<std::uint8_t, 2048> in{}, out{};
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            const std::size_t size = std::min(out.size(), reply_size(std::span(in.data(), static_cast<std::size_t>(n))));
            ::sendto(fd, out.data(), size, 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    ::close(fd);
    return pid;
}

pid_t start_udp_responder(std::uint16_t& port, std::size_t reply_size) {
    return start_udp_responder(port, [reply_size](std::span<const std::uint8_t>) { return reply_size; });
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size()));
    return values[std::min(values.size() - 1, at)];
}

}  // namespace bench
