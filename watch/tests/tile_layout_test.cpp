// Where tiles go: how many fit, shrinking on small terminals, scrolling to the selection.
#include "watch/ui/tile_layout.hpp"

#include <gtest/gtest.h>

namespace {

using namespace watch;

TEST(TileLayout, FitsAndScrolls) {
    struct Case {
        int rows, cols, count, selected, first_row;
        bool too_small;
        int columns, tile_rows, width, thumb_rows, first_shown;
    } cases[] = {
        {25, 80, 8, 0, 0, false, 2, 2, 32, 8, 0},
        {40, 120, 8, 0, 0, false, 3, 3, 32, 8, 0},
        {40, 120, 30, 29, 0, false, 3, 3, 32, 8, 7},   // the last tile: scrolled to its row
        {40, 120, 30, 3, 7, false, 3, 3, 32, 8, 1},    // back up: its row at the top
        {40, 120, 30, 10, 2, false, 3, 3, 32, 8, 2},   // in sight already: no scroll
        {6, 20, 4, 0, 0, false, 1, 1, 20, 3, 0},       // shrunk thumbnails and width
        {3, 40, 4, 0, 0, true, 0, 0, 0, 0, 0},
        {20, 11, 4, 0, 0, true, 0, 0, 0, 0, 0},
        {25, 80, 0, 0, 0, false, 2, 2, 32, 8, 0},      // no station at all
    };
    for (const Case& c : cases) {
        const tile_layout l = layout_tiles(c.rows, c.cols, c.count, c.selected, c.first_row);
        const std::string where = std::to_string(c.rows) + "x" + std::to_string(c.cols) + " #" + std::to_string(c.selected);
        EXPECT_EQ(l.too_small, c.too_small) << where;
        if (c.too_small) continue;
        EXPECT_EQ(l.columns, c.columns) << where;
        EXPECT_EQ(l.rows, c.tile_rows) << where;
        EXPECT_EQ(l.width, c.width) << where;
        EXPECT_EQ(l.thumb_rows, c.thumb_rows) << where;
        EXPECT_EQ(l.first_row, c.first_shown) << where;
        if (c.count > 0) {
            EXPECT_TRUE(tile_visible(l, c.selected)) << where;
            const cell_position o = tile_origin(l, c.selected);
            EXPECT_LE(o.row + l.height, c.rows - 1) << where;  // above the key line
            EXPECT_LE(o.col + l.width, c.cols) << where;
        }
    }
}

}  // namespace
