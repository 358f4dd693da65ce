// The legible thumbnail: where its crop of a text screen starts (what is written, the cursor's
// line kept in sight, never past the screen's edge), and the cells it draws.
#include "watch/ui/text_crop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace watch;

constexpr int screen_rows = 25, screen_columns = 80;

// An 80x25 screen, blank but for the given texts at (row, column).
struct text_at {
    int row, col;
    std::string text;
    std::uint8_t attribute = 0x07;
};
std::vector<std::uint8_t> screen(const std::vector<text_at>& texts) {
    std::vector<std::uint8_t> cells(2 * screen_rows * screen_columns);
    for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    for (const text_at& t : texts) {
        for (std::size_t k = 0; k < t.text.size(); ++k) {
            const std::size_t at = 2 * (static_cast<std::size_t>(t.row) * screen_columns + t.col + k);
            cells[at] = static_cast<std::uint8_t>(t.text[k]);
            cells[at + 1] = t.attribute;
        }
    }
    return cells;
}

TEST(TextCrop, StartsWhereTheScreenIsWrittenAndKeepsTheCursorLineInSight) {
    struct Case {
        const char* what;
        std::vector<text_at> texts;
        int rows, cols, cursor_row;
        int top, left;
    } cases[] = {
        {"an empty screen", {}, 5, 20, 0, 0, 0},
        {"a prompt at the top left", {{0, 0, "C:\\>"}}, 5, 20, 0, 0, 0},
        {"text further in", {{3, 10, "hello"}, {6, 12, "world"}}, 5, 20, 6, 3, 10},
        {"a colour band counts as written", {{2, 4, " ", 0x10}}, 5, 20, 2, 2, 4},
        {"the cursor below the crop pulls it down", {{0, 0, "top"}, {24, 0, "$ "}}, 5, 20, 24, 20, 0},
        {"a crop never passes the right edge", {{0, 75, "edge"}}, 5, 20, 0, 0, 60},
        {"a crop taller than the screen starts at its top", {{10, 0, "x"}}, 40, 20, 10, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> cells = screen(c.texts);
        const crop_origin o = crop_for(cells, screen_rows, screen_columns, c.rows, c.cols, c.cursor_row);
        EXPECT_EQ(o.row, c.top) << c.what;
        EXPECT_EQ(o.col, c.left) << c.what;
    }
}

TEST(TextCrop, DrawsTheCropsCharactersAndColoursIntoItsRectangle) {
    screen_copy copy;
    copy.valid = true;
    copy.mode = 0x03;
    copy.bytes = screen({{3, 10, "Hi\x01", 0x1E}});
    term::grid g(6, 12);
    draw_text_crop(copy, g, 1, 2, 2, 4);
    EXPECT_EQ(g.at(1, 2).glyph, U'H');
    EXPECT_EQ(g.at(1, 3).glyph, U'i');
    EXPECT_EQ(g.at(1, 4).glyph, U'☺');  // code page 437
    EXPECT_EQ(g.at(1, 2).fg, 0x0E);
    EXPECT_EQ(g.at(1, 2).bg, 0x01);
    EXPECT_EQ(g.at(0, 2), term::cell{}) << "nothing above the rectangle";
    EXPECT_EQ(g.at(1, 6), term::cell{}) << "nothing beside it";
    EXPECT_EQ(g.at(3, 2), term::cell{}) << "nothing below it";
}

}  // namespace
