// The shared globals through which the main loop, the select box and the actions hand control
// to one another.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "menus/select_box.hpp"

namespace console {

extern std::array<char, 80> filename;           // menu file the next menu load opens
extern std::int16_t levelsdeep;                 // menu levels open
// Displayed and hidden texts of the last choice, or "NULL" after Escape: the select box's result.
using menus::lastdisplayedtext;
using menus::lasthiddentext;

// Puts `text` in one of the shared 80-character buffers, cut to fit and NUL-terminated.
void set_text(std::array<char, 80>& buffer, std::string_view text);
// The text a shared buffer holds, up to its NUL.
std::string_view text_of(const std::array<char, 80>& buffer);

// All back to zero, as at load (tests).
void reset_globals();

}  // namespace console
