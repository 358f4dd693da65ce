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
// A registered station's check that the server still relays for it: a header alone from the
// station to itself on the driver's socket 2, which the server relays back (and no program sees).
std::vector<std::uint8_t> keepalive_probe(const node_address& self);
bool is_keepalive_probe(std::span<const std::uint8_t> datagram, const node_address& self);
// The server's answer to a registration (its source node is 00000000 and the server's port).
bool is_registration_answer(std::span<const std::uint8_t> datagram);

// Registers through `fd`, a UDP socket connected to the server: sends the request once and takes
// the first datagram that comes back within `wait`. Nothing (and a reason in `error`) otherwise.
std::optional<node_address> register_station(int fd, std::chrono::milliseconds wait, std::string& error);

}  // namespace ipx::ipxnet
