// The select box: a menu on the screen, in which the user moves the highlight bar through the
// items and chooses one with Enter or leaves with Escape.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "menus/item_window.hpp"
#include "pc/scan_codes.hpp"

namespace menus {

// The select box's result, shared with the console: the chosen item's texts after Enter,
// "NULL" in both after Escape. The console's globals name these same arrays.
inline std::array<char, 80> lastdisplayedtext{};
inline std::array<char, 80> lasthiddentext{};

// kbscan on entry: resume the menu on the screen and read nothing. It is the Escape scan code,
// which an Escape out of a sub-menu leaves there.
inline constexpr std::uint8_t resume_marker = pc::scan::escape;

// Entered with kbscan other than the resume marker: loads `filename` and its layout file and
// opens the menu box (one window-stack entry). Entered with it: takes up the menu whose state
// the window stack last brought back. Runs the key loop until Enter (texts copied, the select
// box's save pushed, kbscan 0x1C) or Escape (texts "NULL", list released, two entries popped,
// kbscan 1), and returns 0; returns -1 when a file cannot be opened.
std::int16_t displayselectbox(std::string_view filename);

}  // namespace menus
