// Wake-on-LAN: a station that is switched off has no agent to answer, but its network card,
// set to, wakes the PC when it sees a "magic packet": six bytes FFh, then the card's hardware
// address sixteen times. It goes as a UDP broadcast to port 9 on the local network: to the
// broadcast address of this host's network that holds the station's IPv4 address (the first
// four bytes of its node in direct mode, and through an IPXNET server), else 255.255.255.255.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "station/address.hpp"
#include "station/commands.hpp"

namespace watch {

inline constexpr std::size_t magic_packet_size = 6 + 16 * station::hardware_address_size;
inline constexpr std::uint16_t wake_port = 9;

std::array<std::uint8_t, magic_packet_size> magic_packet(const station::hardware_address& a);

// Where a station's magic packet goes: an IPv4 address (host order) and port, and as text.
struct wake_destination {
    std::uint32_t address = 0xFFFFFFFF;
    std::uint16_t port = wake_port;
    std::string text() const;
};
wake_destination wake_destination_for(const station::address& station);

// Sends the magic packet; false with a one-line reason when it cannot go.
bool send_magic_packet(const station::hardware_address& a, const wake_destination& to, std::string& error);

}  // namespace watch
