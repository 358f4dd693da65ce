// The IPX header as bytes on the wire (big-endian), and the limits of what a station carries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ipx/driver.hpp"

namespace ipx::packet {

// Byte offsets in the 30-byte header.
inline constexpr std::size_t checksum = 0;
inline constexpr std::size_t length = 2;
inline constexpr std::size_t transport_control = 4;
inline constexpr std::size_t packet_type = 5;
inline constexpr std::size_t destination_network = 6;
inline constexpr std::size_t destination_node = 10;
inline constexpr std::size_t destination_socket = 16;
inline constexpr std::size_t source_network = 18;
inline constexpr std::size_t source_node = 22;
inline constexpr std::size_t source_socket = 28;

// Largest packet sent straight over UDP (an Ethernet frame's UDP payload), and through an
// IPXNET server, which cuts datagrams after 1424 bytes.
inline constexpr std::size_t max_direct = 1472;
inline constexpr std::size_t max_server = 1423;

// The driver's own socket: echo requests of the IPXNET server; never handed to programs.
inline constexpr std::uint16_t echo_socket_wire = 0x0002;

inline std::uint16_t get16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
inline void put16(std::span<std::uint8_t> p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v >> 8);
    p[at + 1] = static_cast<std::uint8_t>(v);
}
// A socket field as programs hold it (the two wire bytes in memory order).
inline std::uint16_t held16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
inline node_address get_node(std::span<const std::uint8_t> p, std::size_t at) {
    node_address n;
    std::copy_n(p.begin() + at, n.size(), n.begin());
    return n;
}
inline void put_node(std::span<std::uint8_t> p, std::size_t at, const node_address& n) {
    std::copy(n.begin(), n.end(), p.begin() + at);
}
inline void put_network(std::span<std::uint8_t> p, std::size_t at, const network_number& n) {
    std::copy(n.begin(), n.end(), p.begin() + at);
}
// Any node starting FFFFFFFF counts as broadcast, as the IPXNET server relays it.
inline bool is_broadcast(const node_address& n) {
    return n[0] == 0xFF && n[1] == 0xFF && n[2] == 0xFF && n[3] == 0xFF;
}

}  // namespace ipx::packet
