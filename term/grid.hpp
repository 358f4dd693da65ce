// The picture the front end wants on the terminal, one cell per terminal column and row, and
// the copy of what it last sent, so that only cells that differ are sent again.
#pragma once

#include <cstdint>
#include <vector>

#include "term/ansi_colours.hpp"

namespace term {

struct cell {
    char32_t glyph = U' ';
    std::uint8_t fg = default_colour, bg = default_colour;  // PC colours 0-15 or default_colour
    bool blink = false, underline = false;
    bool image = false;  // covered by a picture drawn in pixels (sixel), not by a glyph

    friend constexpr bool operator==(const cell&, const cell&) = default;
};

struct grid {
    int rows = 0, cols = 0;
    std::vector<cell> cells;

    grid() = default;
    grid(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * c) {}
    cell& at(int row, int col) { return cells[static_cast<std::size_t>(row) * cols + col]; }
    const cell& at(int row, int col) const { return cells[static_cast<std::size_t>(row) * cols + col]; }
    friend bool operator==(const grid&, const grid&) = default;
};

// Where the terminal cursor goes, and how it looks.
struct cursor_state {
    bool visible = false;
    int row = 0, col = 0;
    bool block = false;  // else an underline
    friend constexpr bool operator==(const cursor_state&, const cursor_state&) = default;
};

}  // namespace term
