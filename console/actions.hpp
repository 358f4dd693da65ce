// What choosing a menu item does: the action named by the first character of its hidden text.
#pragma once

#include <array>

namespace console {

// Carries out the action of `hiddentext` (the chosen item's hidden text), which it rewrites.
void do_action(std::array<char, 80>& hiddentext);

// The deepest menu level the window stack has room for: its three console entries, a menu box
// and a save for every level, and two entries for the action chosen at the deepest one.
inline constexpr int deepest_menu_level = 7;

}  // namespace console
