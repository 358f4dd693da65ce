// The viewer's screen on the 80x25 colour text page: the title line (file name and position),
// the text area and the key help line, and the message shown when a file cannot be shown.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "viewer/scrolling.hpp"

namespace viewer {

inline constexpr std::uint8_t title_colour = 0x71;    // blue on light grey
inline constexpr std::uint8_t text_colour = 0x17;     // light grey on blue
inline constexpr std::uint8_t help_colour = 0x70;     // black on light grey
inline constexpr std::uint8_t help_key_colour = 0x74; // red on light grey: the key names
inline constexpr std::uint8_t error_colour = 0x4F;    // white on red

// The right-hand part of the title line: which lines and column are on the screen ("of 120+"
// while the file is still being read; "end-22 to end" for the last page before the count).
std::string position_text(const position& p);

// Draws the whole screen: `lines` (the text area's rows from the top, as code page 437 cells)
// at position `p`.
void draw_page(const std::vector<std::string>& lines, const position& p, std::string_view name);

// What went wrong, in words for the user.
std::string reason_text(std::error_code error);

// Draws the screen that says `name` cannot be shown and why, and asks for a key.
void draw_error(std::string_view name, std::error_code error);

}  // namespace viewer
