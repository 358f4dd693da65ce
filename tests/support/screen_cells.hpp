// The cells of a tmux capture (capture-pane -p -e): each one's glyph and colours, so tests can
// check what colour a PC attribute came out as.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct cell {
    std::string glyph;             // UTF-8
    std::string fg = "default";    // "rgb:RRGGBB", "idx:N" or "default"
    std::string bg = "default";
    bool bold = false, blink = false, reverse = false, underline = false;
};

using cell_grid = std::vector<std::vector<cell>>;

cell_grid parse_cells(const std::string& capture_with_attributes);

// Whether an observed colour is PC colour `pc` (0-15): its VGA RGB value or its ANSI index.
bool is_pc_colour(const std::string& observed, int pc);

// The cell at a row and column (0-based); a blank default cell where the capture has none
// (tmux leaves out trailing blanks).
const cell& cell_at(const cell_grid& grid, int row, int column);

// Row and cell column (0-based) where the ASCII `text` begins, or {-1, -1}.
std::pair<int, int> find_text(const cell_grid& grid, const std::string& text);

// The text of row `row` (0-based) from `first` for `count` cells.
std::string row_text(const cell_grid& grid, int row, int first = 0, int count = -1);

}  // namespace testsupport
