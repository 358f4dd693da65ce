// The cell and graphics renderers: snapshots drawn into grids, compared as text and colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/cp437.hpp"
#include "term/graphics.hpp"
#include "term/renderer.hpp"
#include "term/sixel_placement.hpp"

namespace term {
namespace {

std::unique_ptr<display_snapshot> text_screen(std::uint8_t mode, std::uint8_t attribute = 0x07) {
    auto s = std::make_unique<display_snapshot>();
    s->mode = mode;
    for (std::size_t i = 0; i < s->text.size(); i += 2) {
        s->text[i] = ' ';
        s->text[i + 1] = attribute;
    }
    return s;
}

void put(display_snapshot& s, int columns, int col, int row, std::string_view bytes, std::uint8_t attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t at = (static_cast<std::size_t>(row) * columns + col + i) * 2;
        s.text[at] = static_cast<std::uint8_t>(bytes[i]);
        s.text[at + 1] = attribute;
    }
}

std::string row_text(const grid& g, int row, int col, int count) {
    std::string out;
    for (int c = col; c < col + count; ++c) pc::append_utf8(out, g.at(row, c).glyph);
    return out;
}

struct drawn {
    grid g;
    cursor_state cursor;
    layout where;
};
drawn draw(const display_snapshot& s, int rows, int cols, bool sixel = false) {
    drawn d;
    d.where = layout_for(shape_of(s.mode), rows, cols);
    render(s, d.where, sixel, d.g, d.cursor);
    return d;
}

TEST(Layout, PictureFrameAndNotice) {
    struct {
        std::uint8_t mode;
        int rows, cols;
        bool too_small;
        int top, left, prows, pcols, frame_rows, frame_cols;
    } const cases[] = {
        {3, 25, 80, false, 0, 0, 25, 80, 0, 0},   {3, 30, 100, false, 2, 10, 25, 80, 1, 2},
        {3, 26, 81, false, 0, 0, 25, 80, 0, 0},   {1, 27, 84, false, 1, 2, 25, 80, 1, 2},
        {3, 24, 80, true, 0, 0, 0, 0, 0, 0},      {3, 25, 79, true, 0, 0, 0, 0, 0, 0},
        {0x12, 25, 80, false, 0, 7, 25, 66, 0, 0}, {0x12, 50, 200, false, 1, 36, 48, 128, 1, 2},
    };
    for (const auto& c : cases) {
        const layout l = layout_for(shape_of(c.mode), c.rows, c.cols);
        EXPECT_EQ(l.too_small, c.too_small) << c.rows << "x" << c.cols;
        if (c.too_small) continue;
        EXPECT_EQ(l.top, c.top) << c.rows << "x" << c.cols;
        EXPECT_EQ(l.left, c.left) << c.rows << "x" << c.cols;
        EXPECT_EQ(l.rows, c.prows) << c.rows << "x" << c.cols;
        EXPECT_EQ(l.cols, c.pcols) << c.rows << "x" << c.cols;
        EXPECT_EQ(l.frame_rows, c.frame_rows);
        EXPECT_EQ(l.frame_cols, c.frame_cols);
    }
}

TEST(CellRenderer, ColourTextGlyphsColoursAndCursor) {
    auto s = text_screen(3);
    put(*s, 80, 0, 0, "\xB0\xC9\xCD\x01", 0x1F);
    put(*s, 80, 10, 5, "Hi", 0x6E);
    put(*s, 80, 79, 24, "X", 0xCE);  // blink bit with red background
    s->cursor_column = 12;
    s->cursor_row = 5;
    const drawn d = draw(*s, 25, 80);
    EXPECT_EQ(row_text(d.g, 0, 0, 5), "░╔═☺ ");
    EXPECT_EQ(d.g.at(0, 0).fg, 15);
    EXPECT_EQ(d.g.at(0, 0).bg, 1);
    EXPECT_EQ(d.g.at(5, 10).fg, 14);
    EXPECT_EQ(d.g.at(5, 10).bg, 6);
    EXPECT_FALSE(d.g.at(5, 10).blink);
    EXPECT_EQ(d.g.at(24, 79).fg, 14);
    EXPECT_EQ(d.g.at(24, 79).bg, 4);
    EXPECT_TRUE(d.g.at(24, 79).blink);
    EXPECT_EQ(d.cursor, (cursor_state{true, 5, 12, false}));
}

TEST(CellRenderer, CursorShapes) {
    struct {
        std::uint8_t start, end, column;
        bool visible, block;
    } const cases[] = {
        {6, 7, 0, true, false}, {0, 7, 0, true, true}, {4, 7, 0, true, true},
        {0x20, 7, 0, false, false}, {0x26, 7, 0, false, false}, {6, 7, 80, false, false},
    };
    for (const auto& c : cases) {
        auto s = text_screen(3);
        s->cursor_start = c.start;
        s->cursor_end = c.end;
        s->cursor_column = c.column;
        const drawn d = draw(*s, 25, 80);
        EXPECT_EQ(d.cursor.visible, c.visible) << int(c.start);
        if (c.visible) {
            EXPECT_EQ(d.cursor.block, c.block) << int(c.start);
        }
    }
}

TEST(CellRenderer, BorderFrameOnALargerTerminal) {
    auto s = text_screen(3, 0x1F);
    s->border = 6;
    const drawn d = draw(*s, 30, 100);
    // Frame: a row above and below, two columns each side, in the border colour.
    EXPECT_EQ(d.g.at(1, 8).bg, 6);
    EXPECT_EQ(d.g.at(1, 50).bg, 6);
    EXPECT_EQ(d.g.at(27, 91).bg, 6);
    EXPECT_EQ(d.g.at(10, 9).bg, 6);
    EXPECT_EQ(d.g.at(10, 10).bg, 1);  // the picture
    EXPECT_EQ(d.g.at(0, 0).bg, default_colour);
    EXPECT_EQ(d.g.at(10, 7).bg, default_colour);
}

TEST(CellRenderer, SmallTerminalShowsANotice) {
    const auto s = text_screen(3);
    const drawn d = draw(*s, 10, 40);
    std::string all;
    for (int r = 0; r < 10; ++r) all += row_text(d.g, r, 0, 40) + "\n";
    EXPECT_NE(all.find("too small: 40x10"), std::string::npos) << all;
    EXPECT_NE(all.find("needs at least 80x25"), std::string::npos) << all;
    EXPECT_NE(all.find("or press Esc or q to leave."), std::string::npos) << "whole on 40 columns: " << all;
    EXPECT_FALSE(d.cursor.visible);
}

// A program that spares its bottom row (readme's key help) runs on 80x24: the PC's rows 1-24
// are drawn, the 25th is not, a cursor on it is hidden, and one row less still gets the notice
// naming the program and its own minimum.
TEST(CellRenderer, ProgramThatSparesItsBottomRow) {
    const fit_rules readme{"readme", 1};
    struct {
        int rows, cols;
        bool too_small;
        int picture_rows;
    } const cases[] = {{24, 80, false, 24}, {25, 80, false, 25}, {23, 80, true, 0}, {24, 79, true, 0},
                       {26, 82, false, 25}};
    for (const auto& c : cases) {
        const layout l = layout_for(shape_of(3), c.rows, c.cols, readme);
        EXPECT_EQ(l.too_small, c.too_small) << c.rows << "x" << c.cols;
        if (!c.too_small) {
            EXPECT_EQ(l.rows, c.picture_rows) << c.rows << "x" << c.cols;
        }
    }
    EXPECT_TRUE(layout_for(shape_of(3), 24, 80).too_small) << "the console spares nothing";

    auto s = text_screen(3);
    put(*s, 80, 0, 23, "last text row", 0x07);
    put(*s, 80, 0, 24, "key help", 0x70);
    s->cursor_row = 24;
    drawn d;
    d.where = layout_for(shape_of(3), 24, 80, readme);
    render(*s, d.where, false, d.g, d.cursor);
    EXPECT_EQ(d.g.rows, 24);
    EXPECT_EQ(row_text(d.g, 23, 0, 13), "last text row");
    EXPECT_FALSE(d.cursor.visible);
    s->cursor_row = 23;
    render(*s, d.where, false, d.g, d.cursor);
    EXPECT_TRUE(d.cursor.visible);

    const auto notice = small_terminal_notice(23, 80, readme);
    EXPECT_EQ(notice[1], "readme needs at least 80x24.");
    EXPECT_NE(notice[3].find("Esc or q to leave"), std::string::npos);
}

TEST(CellRenderer, FortyColumnsTakeTwoTerminalColumnsACell) {
    auto s = text_screen(1);
    put(*s, 40, 0, 0, "A\xCD\xDB\xBA", 0x1F);
    s->cursor_column = 3;
    s->cursor_row = 2;
    const drawn d = draw(*s, 25, 80);
    EXPECT_EQ(row_text(d.g, 0, 0, 8), "A ══██║ ");
    EXPECT_EQ(d.g.at(0, 1).bg, 1);
    EXPECT_EQ(d.cursor.col, 6);
    EXPECT_EQ(d.cursor.row, 2);
}

TEST(CellRenderer, MonochromeAttributes) {
    struct {
        std::uint8_t attribute;
        bool visible, underline;
        std::uint8_t fg, bg;
        bool blink;
    } const cases[] = {
        {0x07, true, false, 7, 0, false},  {0x0F, true, false, 15, 0, false}, {0x01, true, true, 7, 0, false},
        {0x09, true, true, 15, 0, false},  {0x70, true, false, 0, 7, false},  {0x00, false, false, 7, 0, false},
        {0x08, false, false, 7, 0, false}, {0x87, true, false, 7, 0, true},
    };
    for (const auto& c : cases) {
        auto s = text_screen(7);
        put(*s, 80, 0, 0, "M", c.attribute);
        const drawn d = draw(*s, 25, 80);
        const cell& x = d.g.at(0, 0);
        EXPECT_EQ(x.glyph, c.visible ? U'M' : U' ') << std::hex << int(c.attribute);
        EXPECT_EQ(x.underline, c.underline) << std::hex << int(c.attribute);
        if (c.visible) {
            EXPECT_EQ(x.fg, c.fg) << std::hex << int(c.attribute);
            EXPECT_EQ(x.bg, c.bg) << std::hex << int(c.attribute);
        }
        EXPECT_EQ(x.blink, c.blink) << std::hex << int(c.attribute);
    }
}

TEST(CellRenderer, OtherModesShowABlankPicture) {
    auto s = text_screen(0x13);
    put(*s, 80, 0, 0, "text that must not show", 0x1F);
    const drawn d = draw(*s, 25, 80);
    EXPECT_EQ(row_text(d.g, 0, 0, 10), "          ");
    EXPECT_EQ(d.g.at(0, 0).bg, 0);
    EXPECT_FALSE(d.cursor.visible);
}

TEST(GraphicsRenderer, BrailleDotsFollowThePixels) {
    // 640x480: the left half lit, a one-pixel line across the top of the right half.
    auto s = std::make_unique<display_snapshot>();
    s->mode = 0x12;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 40; ++x) s->graphics[static_cast<std::size_t>(y) * 80 + x] = 0xFF;
    }
    for (int x = 40; x < 80; ++x) s->graphics[static_cast<std::size_t>(x)] = 0xFF;
    const drawn d = draw(*s, 25, 80);
    const int left = d.where.left, top = d.where.top;
    EXPECT_EQ(d.g.at(top + 10, left + 5).glyph, U'⣿');
    EXPECT_EQ(d.g.at(top + 10, left + 60).glyph, U' ');
    EXPECT_EQ(d.g.at(top, left + 60).glyph, U'⠉');  // the line survives as the top dots
    EXPECT_EQ(d.g.at(top, left + 60).fg, 15);
    EXPECT_EQ(d.g.at(top, left + 60).bg, 0);
    EXPECT_FALSE(d.cursor.visible);
}

TEST(GraphicsRenderer, SixelLeavesThePictureToPixels) {
    auto s = std::make_unique<display_snapshot>();
    s->mode = 0x10;
    const drawn d = draw(*s, 25, 80, true);
    EXPECT_TRUE(d.g.at(d.where.top + 3, d.where.left + 3).image);
}

// The 4:3 picture on a terminal of another shape: the bands beside it are the PC's black, the
// frame (border colour) goes round the terminal, and with sixel the row the image leaves out at
// the bottom is black too. Nothing is left in the terminal's own colours.
TEST(GraphicsRenderer, LetterboxBandsArePcBlack) {
    auto s = std::make_unique<display_snapshot>();
    s->mode = 0x12;
    s->border = 6;
    struct {
        int rows, cols;
        bool sixel;
    } const cases[] = {{25, 80, false}, {25, 80, true}, {50, 200, false}, {50, 200, true}, {40, 90, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + (c.sixel ? " sixel" : " braille"));
        const drawn d = draw(*s, c.rows, c.cols, c.sixel);
        const layout& w = d.where;
        ASSERT_TRUE(w.left > w.frame_cols || w.top > w.frame_rows) << "a letterboxed case";
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.cols; ++col) {
                const cell& x = d.g.at(r, col);
                const bool in_frame = r < w.frame_rows || r >= c.rows - w.frame_rows || col < w.frame_cols ||
                                      col >= c.cols - w.frame_cols;
                const bool in_image = c.sixel && r >= w.top && r < w.top + sixel_rows(w) && col >= w.left &&
                                      col < w.left + w.cols;
                ASSERT_EQ(x.image, in_image) << r << "," << col;
                ASSERT_EQ(x.bg, in_frame ? 6 : 0) << r << "," << col;
            }
        }
    }
}

// The image covers the picture's cells exactly (the painter leaves those cells to it), the
// picture keeps 4:3 inside, and a picture on the bottom line stops a line short.
TEST(GraphicsRenderer, SixelCanvasAndPicture) {
    struct {
        session::size size;
        int rows, cols;  // terminal
        pixel_box canvas, picture;
    } const cases[] = {
        {{25, 80, 480, 325}, 25, 80, {396, 312}, {396, 297}},  // 6x13 cells, xterm's fixed font
        {{25, 80, 0, 0}, 25, 80, {660, 480}, {640, 480}},       // size not told: 10x20
        {{50, 200, 1600, 800}, 50, 200, {1024, 768}, {1024, 768}},
        {{30, 80, 800, 600}, 30, 80, {740, 560}, {740, 555}},  // a frame row above and below
    };
    for (const auto& c : cases) {
        const layout where = layout_for(shape_of(0x12), c.rows, c.cols);
        const sixel_geometry g = sixel_box(c.size, where);
        EXPECT_EQ(g.canvas, c.canvas) << c.cols << "x" << c.rows << " " << g.canvas.width << "x" << g.canvas.height;
        EXPECT_EQ(g.picture, c.picture) << c.cols << "x" << c.rows << " " << g.picture.width << "x" << g.picture.height;
    }
}

TEST(GraphicsRenderer, SixelImageOnALargerCanvasIsCentredOnBlack) {
    // A 2x1 lit picture in the middle of a 6x1 black canvas.
    std::vector<std::uint8_t> bits(80, 0);
    bits[0] = 0xC0;
    const std::string image = sixel_image(bits, 2, 1, 2, 1, 6, 1);
    EXPECT_EQ(image, "\x1bP0;1;0q\"1;1;6;1#0;2;0;0;0#1;2;100;100;100#0@@??@@$#1??@@??\x1b\\");
}

TEST(GraphicsRenderer, SixelImage) {
    // 16x6 pixels: the left 8 lit in every row.
    std::vector<std::uint8_t> bits(80 * 6, 0);
    for (int y = 0; y < 6; ++y) bits[static_cast<std::size_t>(y) * 80] = 0xFF;
    const std::string image = sixel_image(bits, 16, 6, 16, 6);
    EXPECT_EQ(image, "\x1bP0;1;0q\"1;1;16;6#0;2;0;0;0#1;2;100;100;100#0!8?!8~$#1!8~!8?\x1b\\");
}

TEST(GraphicsRenderer, SamplingKeepsThinLines) {
    std::vector<std::uint8_t> bits(80 * 8, 0);
    bits[0] = 0x80;  // one pixel at (0,0)
    EXPECT_TRUE(sample_lit(bits, 640, 8, 0, 2, 0, 2));   // 1 of 4
    EXPECT_FALSE(sample_lit(bits, 640, 8, 0, 4, 0, 4));  // 1 of 16
    EXPECT_FALSE(sample_lit(bits, 640, 8, 8, 10, 0, 2));
    EXPECT_TRUE(sample_lit(bits, 640, 8, 0, 5, 0, 1));   // 1 of 5: a fifth is enough
    EXPECT_FALSE(sample_lit(bits, 640, 8, 0, 6, 0, 1));  // 1 of 6 is not
}

}  // namespace
}  // namespace term
