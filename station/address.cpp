// Reading and writing station addresses.
#include "station/address.hpp"

#include <algorithm>
#include <cctype>

namespace station {
namespace {

std::uint8_t hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0;  // blanks and anything else
}

// Digit `i` of the lower-cased text; positions past its end count as 0.
std::uint8_t pair_at(const std::string& text, std::size_t first) {
    const auto digit = [&](std::size_t i) { return i < text.size() ? hex_value(text[i]) : std::uint8_t{0}; };
    return static_cast<std::uint8_t>(16 * digit(first) + digit(first + 1));
}

template <std::size_t N>
std::string hex_of(const std::array<std::uint8_t, N>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

bool names_station(std::string_view hidden_text) { return !hidden_text.empty() && hidden_text.front() == '['; }

address parse_address(std::string_view hidden_text) {
    std::string text(hidden_text);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    address a;
    if (text.find("ffffffff") != std::string::npos) return a;  // never a broadcast
    for (std::size_t i = 0; i < a.network.size(); ++i) a.network[i] = pair_at(text, 1 + 2 * i);
    for (std::size_t i = 0; i < a.node.size(); ++i) a.node[i] = pair_at(text, 12 + 2 * i);
    return a;
}

std::string node_text(const ipx::node_address& node) { return hex_of(node); }
std::string network_text(const ipx::network_number& network) { return hex_of(network); }
std::string known_station_name(const address& a) { return network_text(a.network) + ":" + node_text(a.node); }
std::string address_text(const address& a) {
    return "[" + network_text(a.network) + "] [" + node_text(a.node) + "]";
}

}  // namespace station
