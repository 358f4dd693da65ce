// The UDP transport: one socket per station. Direct mode sends each packet straight to the node's
// IPv4 address and port; server mode registers with an IPXNET server and sends everything
// through it.
#pragma once

#include <memory>
#include <string>

#include "ipx/driver.hpp"
#include "ipx/transport.hpp"

namespace ipx {

// Binds the socket the settings name (and registers in server mode). Nothing, with a one-line
// reason in `error`, when that fails.
std::unique_ptr<transport> open_udp(const settings& s, std::string& error);

// The node address of an IPv4 address and port given in host order.
node_address node_of(std::uint32_t ipv4, std::uint16_t port);

}  // namespace ipx
