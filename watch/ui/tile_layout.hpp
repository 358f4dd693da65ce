// Where the tiles of the overview go on a terminal of a given size: as many columns and rows
// of tiles as fit above the bottom line, each with a name line, a state line and a thumbnail,
// shrunk on a small terminal; the first row of tiles shown follows the selected tile.
#pragma once

namespace watch {

inline constexpr int tile_width = 32, thumbnail_rows = 8;
inline constexpr int smallest_tile_width = 12, smallest_thumbnail_rows = 1;

struct tile_layout {
    bool too_small = false;    // not even the smallest tile fits
    int width = 0, height = 0;  // a tile's cells (height: name, state, thumbnail rows)
    int thumb_rows = 0;
    int columns = 0, rows = 0;  // tiles across and down
    int first_row = 0;          // the row of tiles at the top
    int per_page() const { return columns * rows; }
};

// The layout for `count` tiles on a terminal `term_rows` x `term_cols` (the last row is the
// key line), scrolled so that tile `selected` is on screen, starting from `first_row`.
tile_layout layout_tiles(int term_rows, int term_cols, int count, int selected, int first_row);

// The top left cell of the tile at `index` (which must be on screen).
struct cell_position {
    int row = 0, col = 0;
};
cell_position tile_origin(const tile_layout& l, int index);

// Whether tile `index` is on screen.
bool tile_visible(const tile_layout& l, int index);

}  // namespace watch
