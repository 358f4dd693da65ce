// The cell renderer: turns a display snapshot into the grid of terminal cells that shows it —
// the 80x25 (or 40x25) text page with its colours, the monochrome attributes of mode 7, the
// border colour as a frame, a blank picture for modes that show nothing, and a notice when the
// terminal is too small. Graphics pages are drawn by the graphics renderer into the same grid.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "term/display.hpp"
#include "term/grid.hpp"

namespace term {

inline constexpr int picture_columns = 80, picture_rows = 25;

// What a program accepts of a smaller terminal: `spare_bottom_rows` of the PC's last text rows
// may be left off (a pager's key help line), and the notice names the program.
struct fit_rules {
    std::string_view program = "Kestro";
    int spare_bottom_rows = 0;
};

// Where the picture stands on a terminal of the given size.
struct layout {
    int term_rows = 0, term_cols = 0;
    bool too_small = false;
    fit_rules rules;
    int top = 0, left = 0, rows = 0, cols = 0;  // the picture, in terminal cells
    int frame_rows = 0, frame_cols = 0;         // thickness of the border frame around it
};
layout layout_for(const mode_shape& shape, int term_rows, int term_cols, const fit_rules& rules = {});

// The picture's rows a sixel image covers: a line short when the picture reaches the
// terminal's bottom line, where an image would scroll the screen.
int sixel_rows(const layout& where);

// Text of the notice shown on a terminal smaller than the program needs, one line an entry:
// the size, what is needed, and the two ways on (a larger window, or the keys that leave), each
// short enough for a 40-column terminal.
std::array<std::string, 4> small_terminal_notice(int term_rows, int term_cols, const fit_rules& rules = {});

// Draws `s` into `out` (sized to the layout's terminal) and sets the cursor. With `sixel`, a
// graphics page is left to be drawn in pixels: its cells are marked as an image. A graphics
// page is letterboxed: the border frame goes round the terminal and the bands between it and
// the 4:3 picture are the PC's black, as is a row the image leaves out.
void render(const display_snapshot& s, const layout& where, bool sixel, grid& out, cursor_state& cursor);

// The colours and underline of a monochrome (mode 7) attribute; `visible` false for the
// attributes that show nothing.
struct mono_look {
    std::uint8_t fg = 7, bg = 0;
    bool underline = false, visible = true;
};
mono_look mono_attribute(std::uint8_t attribute);

// The second terminal column of a character cell in the 40-column modes: the line or block
// that continues the glyph, else a blank.
char32_t wide_filler(char32_t glyph);

}  // namespace term
