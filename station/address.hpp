// A station's IPX address as a menu item names it: "[network] [node]" in hexadecimal, read the
// way the console reads it (fixed positions, any other character counting as 0, a text naming
// the broadcast network ffffffff quietened to the null address), and written back.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "ipx/driver.hpp"

namespace station {

struct address {
    ipx::network_number network{};
    ipx::node_address node{};
    friend auto operator<=>(const address&, const address&) = default;
};

// Whether a hidden text names a workstation (it begins with "[").
bool names_station(std::string_view hidden_text);
// The address a workstation item's hidden text names.
address parse_address(std::string_view hidden_text);

// "7F00000187E9", "00000000", and "[00000000] [7F00000187E9]".
std::string node_text(const ipx::node_address& node);
std::string network_text(const ipx::network_number& network);
std::string address_text(const address& a);
// "00000000:7F00000187E9": a station as a console's known-stations file names it.
std::string known_station_name(const address& a);

}  // namespace station
