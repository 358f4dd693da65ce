// --scan: the stations that answer a status request. Through an IPXNET server it is one
// broadcast, which the server relays to every station it knows; straight over UDP there is no
// broadcast, so the request goes to every port of a range on loopback (the agents of this
// machine, on their default ports and the next ones).
#pragma once

#include <cstdint>
#include <vector>

#include "watch/ipx_socket.hpp"
#include "watch/menu_walk.hpp"

namespace watch {

inline constexpr std::uint16_t scan_first_port = 34793;
inline constexpr int scan_ports = 256;

// Asks and waits the console's 18 ticks for answers; the stations in node order, named by
// their IPv4 address and port.
std::vector<menu_station> scan_stations(ipx_socket& socket, bool through_server);

}  // namespace watch
