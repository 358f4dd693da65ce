// A menu file naming stations, ready for the console: one workstation item per station, and
// its layout file beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ipx/driver.hpp"

namespace agent {

struct found_station {
    ipx::network_number network{};
    ipx::node_address node{};
    std::uint8_t mode = 0;
    double round_trip_ms = 0;
    std::string host;  // the name of its IPv4 address, when one could be learned
};

// Gives each station the name of its address: this machine's host name for loopback, else the
// reverse lookup (getnameinfo) of the address, when it has one. A status reply carries no name,
// and the address is what the console reaches, so its name is the one to show.
void learn_host_names(std::vector<found_station>& stations);
// The item text of each station: "host" when it is the only one at its address, "host:port" when
// several share it, and "IPv4:port" when its address has no name.
std::vector<std::string> item_names(const std::vector<found_station>& stations);

// The layout file's name: `menu` with its last three characters replaced by "DEF".
std::string layout_name(std::string_view menu);
// The menu file's text: "host:34793{[00000000] [7F00000187E9]}" lines (item_names).
std::string menu_text(const std::vector<found_station>& stations);
// The layout file's six lines: order, x1, y1, textwidth, items, title.
std::string layout_text(const std::vector<found_station>& stations);
// Writes both files. False, with a one-line reason, when one cannot be written.
bool write_station_menu(const std::string& menu, const std::vector<found_station>& stations, std::string& error);
// Before a scan: false, with a one-line reason, when the files could not be written afterwards
// (either exists and `overwrite` is not given, or their folder takes no new file).
bool station_menu_writable(const std::string& menu, bool overwrite, std::string& error);

// The console's words for a video mode: "03h 80x25 Text - 16 Color".
std::string mode_description(std::uint8_t mode);

}  // namespace agent
