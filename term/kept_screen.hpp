// The screen a program that ends keeping its screen leaves on the terminal: the emulated
// screen printed on the terminal's normal screen with the terminal cursor where the PC's stands.
#pragma once

#include <string>

#include "term/ansi_colours.hpp"
#include "term/display.hpp"
#include "term/renderer.hpp"
#include "term/session.hpp"

namespace term {

// The sequence that puts the terminal's cursor where the PC's stands in the picture as laid
// out on a terminal of `size` (home when the terminal is too small for it).
std::string pc_cursor_address(const display_snapshot& s, const session::size& size, const fit_rules& rules);

// The emulated screen as text for the normal screen, from the line the terminal cursor is on,
// for a terminal `term_cols` wide.
std::string kept_screen_text(const display_snapshot& s, int term_cols, colour_depth depth);

}  // namespace term
