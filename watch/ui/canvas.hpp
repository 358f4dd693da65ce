// Drawing kestro-watch's screens into a grid of terminal cells (term::grid, which the painter
// sends to the terminal as far as it changed): text clipped to a width, filled rows, frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/grid.hpp"
#include "watch/menu_tree/menu_text.hpp"

namespace watch {

struct pen {
    std::uint8_t fg = term::default_colour, bg = term::default_colour;
    bool underline = false;
};


// Writes `text` from (row, col) on, at most `width` columns (the rest of the grid row when
// negative), cut with "…" when longer; returns the columns written. Nothing outside the grid.
int put_text(term::grid& g, int row, int col, std::string_view text, pen p, int width = -1);
// Fills `width` cells of a row with blanks in `p`'s colours.
void fill_row(term::grid& g, int row, int col, int width, pen p);
// Blanks the whole grid.
void clear(term::grid& g);

// Text padded with blanks (or cut) to `width` columns.
std::string fit(std::string_view text, std::size_t width);

}  // namespace watch
