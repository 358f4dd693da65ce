// A box drawn on the agent's own terminal, over what the program in the pseudo-terminal wrote
// there: escape sequences that save the terminal's cursor (its position, pen, character set and
// origin mode), draw the cells, and restore it, so that the program's next output lands where
// it would have. The program's own cells are drawn back from its libvterm screen
// (terminal_screen::draw_back) when the box goes.
#pragma once

#include <string>

#include "agent/cover_box.hpp"

namespace agent {

// The sequences that draw `b` (laid out for the program's 80x25 terminal).
std::string box_sequences(const box& b);
// The same over the whole `columns` x `rows` screen blanked first (a lock's notice: nothing of
// the screen beneath shows at the station).
std::string covering_sequences(const box& b, int columns, int rows);

// The SGR sequence of a PC attribute: the 16 colours as the terminal's 16, the blink bit.
std::string attribute_sequence(std::uint8_t attribute);
// What surrounds any drawing over the program's output: the cursor saved and put in absolute
// positioning with the ASCII set; and restored.
inline constexpr std::string_view drawing_begins = "\0337\033[?6l\033(B\017";
inline constexpr std::string_view drawing_ends = "\033[0m\0338";

}  // namespace agent
