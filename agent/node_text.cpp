// Formatting and parsing of network numbers and node addresses.
#include "agent/node_text.hpp"

#include <cstdio>

#include "pc/format.hpp"
#include "station/address.hpp"

namespace agent {
namespace {

int hex_value(char c) { return pc::hex_digit_value(c); }

}  // namespace

std::string hex_text(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::string menu_address(const ipx::network_number& network, const ipx::node_address& node) {
    return station::address_text({network, node});
}

std::string endpoint_text(const ipx::node_address& node) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", node[0], node[1], node[2], node[3],
                  static_cast<unsigned>(node[4] << 8 | node[5]));
    return text;
}

std::optional<ipx::node_address> parse_node(std::string_view hex12) {
    if (hex12.size() != 12) return std::nullopt;
    ipx::node_address node{};
    for (std::size_t i = 0; i < hex12.size(); ++i) {
        const int d = hex_value(hex12[i]);
        if (d < 0) return std::nullopt;
        node[i / 2] = static_cast<std::uint8_t>(node[i / 2] << 4 | d);
    }
    return node;
}

}  // namespace agent
