// Where the viewer stands in a document, and what each key does to that: a table of keys, each
// a move of the first line shown or of the first column shown, clamped at the document's edges.
#pragma once

#include <cstddef>

#include "pc/keyboard_bios.hpp"

namespace viewer {

inline constexpr int screen_columns = 80;
inline constexpr int text_rows = 23;            // rows 2 to 24; row 1 is the title, row 25 the key help
inline constexpr int horizontal_step = 8;       // columns a Left or Right moves

struct position {
    std::size_t line_count = 0;  // lines of the document
    std::size_t widest = 0;      // columns of its longest line
    std::size_t top = 0;         // first line shown, from 0
    std::size_t left = 0;        // first column shown, from 0
    bool counting = false;       // the file is not read to its end yet: more lines may follow
    // Shown from the end before the lines are counted (End on a file still being read): `top`
    // then counts the lines from the first one shown to the end of the text, text_rows on the
    // last page, as the first line's number is not known yet.
    bool from_end = false;
};

// The furthest the view can go: the last line on the bottom row, the end of the longest line in
// the last screen column. A document that fits goes nowhere.
std::size_t last_top(const position& p);
std::size_t last_left(const position& p);

enum class key_result { moved, unchanged, leave };

// Acts on one key: Up, Down, PgUp, PgDn, Home, End, Left, Right move the view; q, Q and Escape
// leave; every other key is ignored. From the end, a move up is not bounded here: the text
// says how far up it goes.
key_result apply_key(position& p, pc::key k);

}  // namespace viewer
