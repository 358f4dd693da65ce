// What the agent prints at start: its node address alone (the line scripts read), then a whole
// menu item line for each address it answers on, ready to paste into a menu file.
#pragma once

#include <string>
#include <vector>

#include "ipx/driver.hpp"

namespace agent {

// The IPv4 addresses of this machine's interfaces that are up, in wire order, loopback included.
std::vector<std::array<std::uint8_t, 4>> local_ipv4_addresses();

// "NAME{[network] [node]}" for the station's node, or, when it is bound to every address
// (`every_address`), one line per local address with that address after the name.
std::vector<std::string> menu_item_lines(const std::string& name, const ipx::network_number& network,
                                         const ipx::node_address& node, bool every_address);

// This machine's host name, or "workstation" when it has none.
std::string host_name();

}  // namespace agent
