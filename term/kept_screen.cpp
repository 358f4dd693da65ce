// The kept final screen and the PC cursor's place on the terminal.
#include "term/kept_screen.hpp"

#include <algorithm>

#include "term/painter.hpp"
#include "term/renderer.hpp"
#include "term/sequences.hpp"

namespace term {
namespace {

bool shows_cursor(const mode_shape& shape) {
    return shape.kind == display_kind::colour_text || shape.kind == display_kind::mono_text;
}

// Terminal columns one PC column takes (two in the 40-column modes).
int column_width(const layout& where, const mode_shape& shape) {
    return std::max(1, where.cols / std::max(1, shape.columns));
}

}  // namespace

std::string pc_cursor_address(const display_snapshot& s, const session::size& size, const fit_rules& rules) {
    const mode_shape shape = shape_of(s.mode);
    const layout where = layout_for(shape, size.rows, size.cols, rules);
    if (where.too_small) return std::string(sequences::cursor_home);
    int row = s.cursor_row, col = s.cursor_column;
    if (!shows_cursor(shape)) row = col = 0;
    return "\x1b[" + std::to_string(where.top + row + 1) + ";" +
           std::to_string(where.left + col * column_width(where, shape) + 1) + "H";
}

std::string kept_screen_text(const display_snapshot& s, int term_cols, colour_depth depth) {
    const mode_shape shape = shape_of(s.mode);
    int row = s.cursor_row, col = s.cursor_column;
    if (!shows_cursor(shape)) row = col = 0;
    const layout picture = layout_for(shape, picture_rows, picture_columns);
    grid g;
    cursor_state ignored;
    render(s, picture, false, g, ignored);
    return final_screen_text(g, row, col * column_width(picture, shape), term_cols, depth);
}

}  // namespace term
