// The hardware (Ethernet) address a station reports to consoles for wake-on-LAN: that of the
// network card its datagrams leave from. The card holding the address the station is bound to;
// bound to every address (0.0.0.0), the card of the route to its server, or of the default
// route. Nothing on loopback or when no card can be told (a card whose address reads as zeros).
#pragma once

#include <optional>
#include <string>

#include "ipx/driver.hpp"
#include "station/commands.hpp"

namespace agent {

std::optional<station::hardware_address> hardware_address_for(const ipx::settings& network);

// The address of the Ethernet card named `interface` ("eth0"); nothing for none.
std::optional<station::hardware_address> hardware_address_of(const std::string& interface);
// The card that holds IPv4 address `address` (dotted form); "" when none does.
std::string interface_holding(const std::string& address);

}  // namespace agent
