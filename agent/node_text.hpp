// Network numbers and node addresses as people write them: 8 and 12 hexadecimal digits, and the
// "[00000000] [7F00000187E9]" form of a menu item that names a workstation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipx/driver.hpp"

namespace agent {

std::string hex_text(std::span<const std::uint8_t> bytes);  // upper case, two digits a byte
// The menu item form, as the station library writes it.
std::string menu_address(const ipx::network_number& network, const ipx::node_address& node);
// "127.0.0.1:34793": the IPv4 address and UDP port a node address stands for.
std::string endpoint_text(const ipx::node_address& node);

// Exactly 12 hexadecimal digits.
std::optional<ipx::node_address> parse_node(std::string_view hex12);

}  // namespace agent
