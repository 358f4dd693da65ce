// The stations of a menu tree: every workstation item of the given menus and of every menu
// reachable from them through sub-menu items, read with the console's file lookup (a name that
// differs only in case is the same file) and its line rules. A menu reached twice is read once
// (cycles end there); a missing or unreadable menu is noted and skipped. A station named under
// several items is one station: its first name counts, the others are kept as aliases.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "station/address.hpp"
#include "station/commands.hpp"

namespace watch {

struct menu_station {
    std::string name;                  // the item's displayed text, UTF-8
    std::string group;                 // the menu it is in: its title, else its file name
    station::address address;
    std::vector<std::string> aliases;  // other items naming the same station
    std::optional<station::hardware_address> hardware;  // "mac=..." in an item naming it
};

struct menu_tree {
    std::vector<menu_station> stations;  // in the order the walk met them
    std::vector<std::string> problems;   // one line each: menus that could not be read
    std::size_t menus_read = 0;
};

// Walks from `roots` (menu file names). Sub-menu names are looked up in the directory of the
// menu that names them.
menu_tree walk_menus(const std::vector<std::string>& roots);

}  // namespace watch
