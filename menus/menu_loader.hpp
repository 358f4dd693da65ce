// The loading stage of the select box: the layout file into the layout values, the menu file
// into the item list, or the "Menu Configuration Error" window when either cannot be opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "menus/layout.hpp"
#include "toolkit/menu_state.hpp"

namespace menus {

using toolkit::items;  // rows of the item window, set from the layout

// More items than a signed 16-bit count holds are not loaded: the lines after the 32,767th item
// are not read (the select box says so once, when it opens the menu).
inline constexpr std::int16_t most_items = 32767;

// Reads the layout file of `filename` into `layout` and sets `items`; then reads `filename`
// into a new list (llhead, lltail, counteditems; "Empty List" when it holds no item line).
// Returns 0, or -1 after the error window when a file cannot be opened; no list is built then.
// `items_left_out` tells whether the file held item lines past the 32,767th.
std::int16_t load_menu(std::string_view filename, menu_layout& layout, bool& items_left_out);
std::int16_t load_menu(std::string_view filename, menu_layout& layout);

// The error window at (20, 10)-(60, 15) with `heading` ("Could not find:" or "No such file:")
// and `name` below it; waits for any key, closes, and sets kbscan to 0.
void show_menu_configuration_error(std::string_view heading, std::string_view name);

}  // namespace menus
