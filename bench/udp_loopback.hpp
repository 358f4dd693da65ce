// Shared pieces of the benchmarks that time Kestro against bare UDP on loopback: sockets on
// 127.0.0.1, the bare responder process that answers every datagram and nothing more, and the
// percentile of a set of timings.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bench {

// 127.0.0.1 at `port`.
sockaddr_in loopback(std::uint16_t port);

// A UDP socket bound to 127.0.0.1 at `port` (0: any free port), or -1.
int bound_udp_socket(std::uint16_t port = 0);

// The local port a socket is bound to.
std::uint16_t port_of(int fd);

// Forks a process that answers each datagram on a fresh loopback socket with reply_size(request)
// bytes of zeros, until it is killed; `port` receives the socket's port. The bare baseline.
using reply_size_rule = std::function<std::size_t(std::span<const std::uint8_t> request)>;
pid_t start_udp_responder(std::uint16_t& port, const reply_size_rule& reply_size);
pid_t start_udp_responder(std::uint16_t& port, std::size_t reply_size);

// The value below which a share `p` (0..1) of `values` lies (p = 0.5: the median).
double percentile(std::vector<double> values, double p);

}  // namespace bench
