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
};

// The layout file's name: `menu` with its last three characters replaced by "DEF".
std::string layout_name(std::string_view menu);
// The menu file's text: "127.0.0.1:34793{[00000000] [7F00000187E9]}" lines.
std::string menu_text(const std::vector<found_station>& stations);
// The layout file's six lines: order, x1, y1, textwidth, items, title.
std::string layout_text(const std::vector<found_station>& stations);
// Writes both files. False, with a one-line reason, when one cannot be written.
bool write_station_menu(const std::string& menu, const std::vector<found_station>& stations, std::string& error);

// The console's words for a video mode: "03h 80x25 Text - 16 Color".
std::string mode_description(std::uint8_t mode);

}  // namespace agent
