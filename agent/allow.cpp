// The allow list: parsing --allow values and judging a sender's node address.
#include "agent/allow.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "agent/node_text.hpp"

namespace agent {
namespace {

constexpr std::uint8_t loopback_net = 127;

bool same_address(const ipv4_address& a, const ipx::node_address& n) {
    return std::equal(a.begin(), a.end(), n.begin());
}

}  // namespace

bool add_allowed(allow_list& list, std::string_view text) {
    if (text == "any") {
        list.everyone = true;
        return true;
    }
    if (const auto node = parse_node(text)) {
        list.nodes.push_back(*node);
        return true;
    }
    in_addr a{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &a) == 1) {
        ipv4_address bytes;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&a.s_addr), 4, bytes.begin());
        list.addresses.push_back(bytes);
        return true;
    }
    return false;
}

bool allows(const allow_list& list, const ipx::node_address& sender) {
    if (list.everyone || sender[0] == loopback_net) return true;
    if (std::find(list.nodes.begin(), list.nodes.end(), sender) != list.nodes.end()) return true;
    return std::any_of(list.addresses.begin(), list.addresses.end(),
                       [&](const ipv4_address& a) { return same_address(a, sender); });
}

}  // namespace agent
