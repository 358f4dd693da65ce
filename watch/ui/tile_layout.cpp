// Tile geometry.
#include "watch/ui/tile_layout.hpp"

#include <algorithm>

namespace watch {

tile_layout layout_tiles(int term_rows, int term_cols, int count, int selected, int first_row) {
    tile_layout l;
    const int room_rows = term_rows - 1;  // the key line
    const int smallest_height = 2 + smallest_thumbnail_rows;
    if (room_rows < smallest_height || term_cols < smallest_tile_width) {
        l.too_small = true;
        return l;
    }
    l.width = std::min(tile_width, term_cols);
    l.thumb_rows = std::clamp(room_rows - 2, smallest_thumbnail_rows, thumbnail_rows);
    l.height = 2 + l.thumb_rows;
    // One blank column and row between tiles; the last tile needs none after it.
    l.columns = std::max(1, (term_cols + 1) / (l.width + 1));
    l.rows = std::max(1, (room_rows + 1) / (l.height + 1));
    const int total_rows = (std::max(count, 1) + l.columns - 1) / l.columns;
    const int selected_row = std::max(selected, 0) / l.columns;
    first_row = std::clamp(first_row, 0, std::max(0, total_rows - l.rows));
    if (selected_row < first_row) first_row = selected_row;
    if (selected_row >= first_row + l.rows) first_row = selected_row - l.rows + 1;
    l.first_row = first_row;
    return l;
}

cell_position tile_origin(const tile_layout& l, int index) {
    const int row = index / l.columns - l.first_row, col = index % l.columns;
    return {row * (l.height + 1), col * (l.width + 1)};
}

bool tile_visible(const tile_layout& l, int index) {
    if (l.too_small || l.columns == 0) return false;
    const int row = index / l.columns;
    return row >= l.first_row && row < l.first_row + l.rows;
}

}  // namespace watch
