// The menu and layout files that a scan writes.
#include "agent/station_menu.hpp"

#include "agent/address_lines.hpp"

#include <gtest/gtest.h>

namespace agent {
namespace {

TEST(StationMenu, LayoutFileName) {
    EXPECT_EQ(layout_name("stations.men"), "stations.DEF");
    EXPECT_EQ(layout_name("menu.mn"), "menuDEF");
}

TEST(StationMenu, OneWorkstationItemPerStation) {
    const std::vector<found_station> stations = {
        {{0, 0, 0, 0}, {0x7F, 0, 0, 1, 0x87, 0xE9}, 3, 0.2, ""},
        {{0, 0, 0x0C, 0x1A}, {0xC0, 0xA8, 0x4E, 0x21, 0x87, 0xEA}, 0x12, 0.5, ""},
    };
    EXPECT_EQ(menu_text(stations),
              "127.0.0.1:34793{[00000000] [7F00000187E9]}\n"
              "192.168.78.33:34794{[00000C1A] [C0A84E2187EA]}\n");
    // The box fits the console's bounds (x1 + textwidth <= 75, y1 + items <= 20) and starts
    // below its title bar, which takes rows 1 to 4.
    EXPECT_EQ(layout_text(stations), "order=0\nx1=29\ny1=5\ntextwidth=19\nitems=2\ntitle=Stations found\n");
}

TEST(StationMenu, StationsAreNamedByTheirHostWhereItIsKnown) {
    std::vector<found_station> stations = {
        {{}, {0x7F, 0, 0, 1, 0x87, 0xE9}, 3, 0, "desk"},
        {{}, {0x7F, 0, 0, 1, 0x87, 0xEA}, 3, 0, "desk"},
        {{}, {0xC0, 0xA8, 0x4E, 0x21, 0x87, 0xE9}, 3, 0, "lab-114.example.org"},
        {{}, {0xC0, 0xA8, 0x4E, 0x22, 0x87, 0xE9}, 3, 0, ""},
    };
    EXPECT_EQ(item_names(stations),
              (std::vector<std::string>{"desk:34793", "desk:34794", "lab-114.example.org", "192.168.78.34:34793"}));
    EXPECT_EQ(menu_text(stations).substr(0, 37), "desk:34793{[00000000] [7F00000187E9]}");
    EXPECT_NE(layout_text(stations).find("textwidth=19\n"), std::string::npos) << "the longest name";
    // Loopback stations are on this machine: they take its name, whatever a lookup would say.
    learn_host_names(stations);
    EXPECT_EQ(stations[0].host, host_name());
}

TEST(StationMenu, ManyStationsScrollInABoxThatFits) {
    std::vector<found_station> stations(40);
    for (std::size_t i = 0; i < stations.size(); ++i)
        stations[i].node = {255, 255, 255, 255, 0xFF, static_cast<std::uint8_t>(i)};
    const std::string layout = layout_text(stations);
    EXPECT_NE(layout.find("items=15\n"), std::string::npos) << layout;  // 20 - y1
    EXPECT_NE(layout.find("textwidth=21\n"), std::string::npos) << layout;
    EXPECT_NE(layout.find("x1=28\n"), std::string::npos) << layout;
}

TEST(StationMenu, ModeDescriptions) {
    EXPECT_EQ(mode_description(0x03), "03h 80x25 Text - 16 Color");
    EXPECT_EQ(mode_description(0x12), "12h 640x480 Graphics - 16 -> 2 Color");
    EXPECT_EQ(mode_description(0x13), "13h - Not supported");
}

}  // namespace
}  // namespace agent
