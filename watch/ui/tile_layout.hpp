// Where the tiles of the overview go on a terminal of a given size. The tiles are as large as
// lets every one be seen at once, as long as they stay legible (else as many pages as it takes,
// each page filled); zoom makes them larger or smaller from there. Each menu's tiles start a row
// of their own under the menu's heading when the order keeps menus together. The first line
// shown follows the selected tile.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace watch {

inline constexpr int smallest_tile_width = 12, smallest_thumbnail_rows = 1;
// The smallest tile chosen without zoom: a name, "answering  03h  2 ms" and a crop of 24 x 5.
inline constexpr int legible_tile_width = 24, legible_thumbnail_rows = 5;

struct tile_layout {
    bool too_small = false;     // not even the smallest tile fits
    int width = 0, height = 0;  // a tile's cells (height: name, state, thumbnail rows)
    int thumb_rows = 0;
    int columns = 0;            // tiles across
    struct placed_tile {
        int index = 0;  // into the order shown
        int row = 0, col = 0;
    };
    struct heading {
        int row = 0;
        std::string text;
    };
    std::vector<placed_tile> tiles;  // on screen, in order
    std::vector<heading> headings;   // on screen
    std::vector<std::pair<int, int>> tile_lines;  // every row of tiles: its first tile and count
    int first_line = 0;              // the first line (heading or row of tiles) shown
    int lines = 0;                   // lines in all
    int first_shown() const { return tiles.empty() ? 0 : tiles.front().index; }
    int last_shown() const { return tiles.empty() ? -1 : tiles.back().index; }
    int per_page() const { return static_cast<int>(tiles.size()); }
    // The tile shown at a cell, or -1.
    int tile_at(int row, int col) const;
    // The index of the tile in the row above (-1) or below (+1) `index` nearest its column, or
    // `index` at the end.
    int tile_in_line(int index, int by) const;
};

// The runs of tiles: `count` tiles of one menu under `heading` ("" for no heading).
struct tile_run {
    int count = 0;
    std::string heading;
};

// The layout for the runs on a terminal `term_rows` x `term_cols` (the last row is the key
// line), scrolled so that tile `selected` is on screen, starting from line `first_line`.
tile_layout layout_tiles(int term_rows, int term_cols, const std::vector<tile_run>& runs, int selected, int first_line,
                         int zoom = 0);
// One run of `count` tiles without heading.
tile_layout layout_tiles(int term_rows, int term_cols, int count, int selected, int first_line, int zoom = 0);

}  // namespace watch
