// Menu and layout text for a list of stations.
#include "agent/station_menu.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "agent/node_text.hpp"

namespace agent {
namespace {

constexpr const char* menu_title = "Stations found";
constexpr int screen_columns = 80;
constexpr int menu_top = 3;
constexpr int most_rows = 20 - menu_top;  // the console keeps y1 + items within 20

bool write_file(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) error = "cannot write " + path + ": " + std::strerror(errno);
    return static_cast<bool>(out);
}

}  // namespace

std::string layout_name(std::string_view menu) {
    std::string name(menu);
    if (name.size() >= 3) name.replace(name.size() - 3, 3, "DEF");
    return name;
}

std::string menu_text(const std::vector<found_station>& stations) {
    std::string text;
    for (const found_station& s : stations)
        text += endpoint_text(s.node) + "{" + menu_address(s.network, s.node) + "}\n";
    return text;
}

std::string layout_text(const std::vector<found_station>& stations) {
    std::size_t width = std::strlen(menu_title);
    for (const found_station& s : stations) width = std::max(width, endpoint_text(s.node).size());
    const int box_width = static_cast<int>(width) + 4;
    const int x1 = (screen_columns - box_width) / 2 + 1;
    const int items = std::clamp(static_cast<int>(stations.size()), 2, most_rows);
    return "order=0\nx1=" + std::to_string(x1) + "\ny1=" + std::to_string(menu_top) +
           "\ntextwidth=" + std::to_string(width) + "\nitems=" + std::to_string(items) + "\ntitle=" + menu_title + "\n";
}

bool write_station_menu(const std::string& menu, const std::vector<found_station>& stations, std::string& error) {
    return write_file(menu, menu_text(stations), error) && write_file(layout_name(menu), layout_text(stations), error);
}

std::string mode_description(std::uint8_t mode) {
    const char* text = " - Not supported";
    switch (mode) {
    case 0x00: text = " 40x25 Text - B/W"; break;
    case 0x01: text = " 40x25 Text - 16 Color"; break;
    case 0x02: text = " 80x25 Text - B/W"; break;
    case 0x03: text = " 80x25 Text - 16 Color"; break;
    case 0x07: text = " 80x25 Text - Monochrome"; break;
    case 0x10: text = " 640x350 Graphics - 16 -> 2 Color"; break;
    case 0x11: text = " 640x480 Graphics - 2 Color"; break;
    case 0x12: text = " 640x480 Graphics - 16 -> 2 Color"; break;
    default: break;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02Xh", mode);
    return number + std::string(text);
}

}  // namespace agent
