// Which stations the agent answers: those on 127.0.0.0/8 always, and those that --allow names
// (a whole node, an IPv4 address with any port, or every station).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ipx/driver.hpp"

namespace agent {

using ipv4_address = std::array<std::uint8_t, 4>;  // network byte order

struct allow_list {
    bool everyone = false;
    std::vector<ipv4_address> addresses;
    std::vector<ipx::node_address> nodes;
};

// Adds one --allow value: "any", a node of 12 hexadecimal digits, or a dotted IPv4 address.
// False when the text is none of these.
bool add_allowed(allow_list& list, std::string_view text);

// True when `sender` (IPv4 address and port, as its node address says) may be answered.
bool allows(const allow_list& list, const ipx::node_address& sender);

}  // namespace agent
