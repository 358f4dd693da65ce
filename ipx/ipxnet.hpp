// Registration with an IPXNET server (the UDP relay that DOS emulators use for IPX): the request
// a station sends and the node address the server's answer gives it.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipx/driver.hpp"

namespace ipx::ipxnet {

inline constexpr std::chrono::milliseconds registration_wait{2000};

// The 30-byte registration header.
std::vector<std::uint8_t> registration_request();
// The node the server assigned, from its answer (destination node, bytes 10-15). Nothing, with the
// reason in `why`, for an answer that is not a whole header or gives a node no station can have:
// all zeros, or a broadcast one (all ones, or any starting FFFFFFFF, which the server relays to
// everybody).
std::optional<node_address> assigned_node(std::span<const std::uint8_t> answer, std::string& why);
// Registers through `fd`, a UDP socket connected to the server: sends the request once and takes
// the first datagram that comes back within `wait`. Nothing (and a reason in `error`) otherwise.
std::optional<node_address> register_station(int fd, std::chrono::milliseconds wait, std::string& error);

}  // namespace ipx::ipxnet
