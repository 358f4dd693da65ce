// Where tiles go: as large as lets every station be seen, pages of usual tiles otherwise, the
// thumbnails grown to fill the height, zoom, headings over each menu's tiles, and scrolling to
// the selection.
#include "watch/ui/tile_layout.hpp"

#include <gtest/gtest.h>

namespace {

using namespace watch;

// Every tile inside the screen above the key line, none over another or over a heading.
void expect_inside(const tile_layout& l, int rows, int cols, const std::string& where) {
    for (const auto& t : l.tiles) {
        EXPECT_LE(t.row + l.height, rows - 1) << where << " tile " << t.index;
        EXPECT_LE(t.col + l.width, cols) << where << " tile " << t.index;
        for (const auto& h : l.headings) EXPECT_FALSE(h.row >= t.row && h.row < t.row + l.height) << where;
    }
}

TEST(TileLayout, TilesFillTheTerminalAndPagesBeginWhenTheyWouldBeTooSmall) {
    struct Case {
        int rows, cols, count;
        int columns, width, thumb_rows, on_screen;
    } cases[] = {
        {25, 80, 4, 2, 39, 9, 4},      // four at 80x25: two by two, the height filled
        {25, 80, 1, 1, 80, 22, 1},     // one station: the whole terminal
        {43, 132, 12, 4, 32, 11, 12},  // twelve at 132x43, every one seen, no empty rows of tiles
        {25, 80, 29, 3, 26, 5, 9},     // the demo's 29 at 80x25: pages of the smallest legible tiles
        {24, 80, 29, 3, 26, 5, 9},
        {60, 200, 30, 6, 32, 9, 30},   // thirty at 200x60
        {60, 200, 256, 8, 24, 5, 56},  // more: pages
        {25, 80, 0, 3, 26, 5, 0},      // no station at all
    };
    for (const Case& c : cases) {
        const tile_layout l = layout_tiles(c.rows, c.cols, c.count, 0, 0);
        const std::string where = std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " + std::to_string(c.count);
        ASSERT_FALSE(l.too_small) << where;
        EXPECT_EQ(l.columns, c.columns) << where;
        EXPECT_EQ(l.width, c.width) << where;
        EXPECT_EQ(l.thumb_rows, c.thumb_rows) << where;
        EXPECT_EQ(l.per_page(), c.on_screen) << where;
        expect_inside(l, c.rows, c.cols, where);
    }
}

TEST(TileLayout, ZoomMakesTilesLargerOrSmallerFromWhatFills) {
    const tile_layout usual = layout_tiles(43, 132, 40, 0, 0);
    const tile_layout larger = layout_tiles(43, 132, 40, 0, 0, 1);
    const tile_layout smaller = layout_tiles(43, 132, 40, 0, 0, -2);
    EXPECT_EQ(larger.columns, usual.columns - 1);
    EXPECT_GT(larger.width, usual.width);
    EXPECT_EQ(smaller.columns, usual.columns + 2);
    EXPECT_GT(smaller.per_page(), usual.per_page());
    // As far as it goes, and no further.
    EXPECT_EQ(layout_tiles(43, 132, 40, 0, 0, 4).columns, 1);
    EXPECT_GE(layout_tiles(25, 80, 40, 0, 0, -4).width, smallest_tile_width);
}

TEST(TileLayout, EachMenuStartsARowOfItsOwnUnderItsHeading) {
    const std::vector<tile_run> runs{{3, "Main Menu"}, {2, "The lab"}, {4, "Annex"}};
    const tile_layout l = layout_tiles(43, 132, runs, 0, 0);
    ASSERT_EQ(l.headings.size(), 3u);
    EXPECT_EQ(l.headings[0].text, "Main Menu");
    EXPECT_EQ(l.headings[0].row, 0);
    ASSERT_EQ(l.per_page(), 9);
    // Tile 3 is the lab's first: at the left, on the row after its heading.
    EXPECT_EQ(l.tiles[3].col, 0);
    EXPECT_EQ(l.tiles[3].row, l.headings[1].row + 1);
    EXPECT_GT(l.headings[1].row, l.tiles[0].row + l.height - 1);
    expect_inside(l, 43, 132, "headings");
    // Up and down keep to the rows as drawn: from the lab's second tile up is the menu's
    // second, down is the annex's second.
    EXPECT_EQ(l.tile_in_line(4, -1), 1);
    EXPECT_EQ(l.tile_in_line(4, 1), 6);
    EXPECT_EQ(l.tile_in_line(0, -1), 0);
}

TEST(TileLayout, ScrollsToTheSelectionAndFillsTheScreenAtTheEnd) {
    struct Case {
        int count, selected, first_line;
        int expected_first_line;
    } cases[] = {
        {29, 28, 0, 7},   // the last tile: its row at the bottom
        {29, 3, 12, 1},   // back up: its row at the top
        {29, 6, 2, 2},    // in sight already: no scroll
        {29, 0, 40, 0},   // a first line past the end comes back
    };
    for (const Case& c : cases) {
        const tile_layout l = layout_tiles(25, 80, c.count, c.selected, c.first_line);
        const std::string where = std::to_string(c.selected) + " from " + std::to_string(c.first_line);
        EXPECT_EQ(l.first_line, c.expected_first_line) << where;
        EXPECT_LE(l.first_shown(), c.selected) << where;
        EXPECT_GE(l.last_shown(), c.selected) << where;
        expect_inside(l, 25, 80, where);
    }
}

TEST(TileLayout, TooSmallTerminalsAndClicks) {
    EXPECT_TRUE(layout_tiles(3, 40, 4, 0, 0).too_small);
    EXPECT_TRUE(layout_tiles(20, 11, 4, 0, 0).too_small);
    const tile_layout l = layout_tiles(25, 80, 4, 0, 0);
    EXPECT_EQ(l.tile_at(0, 0), 0);
    EXPECT_EQ(l.tile_at(l.height - 1, l.width - 1), 0);
    EXPECT_EQ(l.tile_at(0, l.width), -1) << "the gap between tiles";
    EXPECT_EQ(l.tile_at(l.height + 1, l.width + 1), 3);
    EXPECT_EQ(l.tile_at(24, 0), -1) << "the key line";
}

}  // namespace
