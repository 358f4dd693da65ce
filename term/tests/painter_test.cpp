// The output stage: the bytes sent for a grid, for a change to it, and for the final screen.
#include <gtest/gtest.h>

#include "term/painter.hpp"

namespace term {
namespace {

grid blank(int rows, int cols) { return grid(rows, cols); }

cell coloured(char32_t glyph, std::uint8_t fg, std::uint8_t bg) {
    cell c;
    c.glyph = glyph;
    c.fg = fg;
    c.bg = bg;
    return c;
}

TEST(Painter, FirstUpdateClearsThenDrawsChangedCellsOnly) {
    painter p;
    p.depth = colour_depth::ansi16;
    grid g = blank(2, 10);
    g.at(0, 2) = coloured(U'░', 15, 1);
    g.at(0, 3) = coloured(U'A', 15, 1);
    std::string out;
    p.update(g, cursor_state{true, 1, 4, false}, out);
    EXPECT_EQ(out, "\x1b[0m\x1b[H\x1b[2J\x1b[?25l\x1b[3G\x1b[97;44m\xE2\x96\x91" "A\x1b[2;5H\x1b[3 q\x1b[?25h");
    // Nothing changed: nothing is sent.
    out.clear();
    p.update(g, cursor_state{true, 1, 4, false}, out);
    EXPECT_EQ(out, "");
    // One cell changes colour; the cursor hides while it is drawn.
    g.at(0, 3) = coloured(U'A', 14, 6);
    out.clear();
    p.update(g, cursor_state{true, 1, 4, false}, out);
    EXPECT_EQ(out, "\x1b[?25l\x1b[1;4H\x1b[93;43mA\x1b[2;5H\x1b[?25h");
}

TEST(Painter, ColourDepths) {
    struct {
        colour_depth depth;
        const char* sgr;
    } const cases[] = {
        {colour_depth::truecolour, "\x1b[38;2;255;255;85;48;2;170;85;0m"},
        {colour_depth::ansi16, "\x1b[93;43m"},
        {colour_depth::ansi8, "\x1b[1;33;43m"},
    };
    for (const auto& c : cases) {
        painter p;
        p.depth = c.depth;
        grid g = blank(1, 3);
        g.at(0, 0) = coloured(U'x', 14, 6);
        std::string out;
        p.update(g, cursor_state{}, out);
        EXPECT_NE(out.find(c.sgr), std::string::npos) << out;
    }
}

// On 8-colour terminals exactly the bright half of the PC colours (8-15, dark grey included)
// is shown bold, in the colour of its dark half.
TEST(Painter, EightColoursShowBrightForegroundsAsBold) {
    for (std::uint8_t fg = 0; fg < 16; ++fg) {
        painter p;
        p.depth = colour_depth::ansi8;
        grid g = blank(1, 1);
        g.at(0, 0) = coloured(U'x', fg, 0);
        std::string out;
        p.update(g, cursor_state{}, out);
        const std::string sgr = std::string(fg >= 8 ? "\x1b[1;" : "\x1b[") + std::to_string(30 + ansi_colour(fg & 7)) + ";40m";
        EXPECT_NE(out.find(sgr), std::string::npos) << int(fg) << ": " << out;
    }
}

TEST(Painter, BlinkUnderlineAndCursorControls) {
    painter p;
    p.shape_control = cursor_shape_control::linux_vt;
    grid g = blank(1, 4);
    g.at(0, 0) = coloured(U'b', 7, 0);
    g.at(0, 0).blink = true;
    g.at(0, 1) = coloured(U'u', 7, 0);
    g.at(0, 1).underline = true;
    std::string out;
    p.update(g, cursor_state{true, 0, 3, true}, out);
    EXPECT_NE(out.find("\x1b[5;37;40mb"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[4;25mu"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[?6c"), std::string::npos) << out;
    out.clear();
    p.update(g, cursor_state{}, out);
    EXPECT_EQ(out, "\x1b[?25l");
}

TEST(Painter, ImagesAreNotOverdrawn) {
    painter p;
    grid g = blank(2, 2);
    for (auto& c : g.cells) c.image = true;
    std::string out;
    p.update(g, cursor_state{}, out);
    EXPECT_EQ(out.find("  "), std::string::npos);
    EXPECT_TRUE(p.shown().at(1, 1).image);
}

TEST(Painter, InvalidateRepaintsEverything) {
    painter p;
    grid g = blank(1, 2);
    g.at(0, 0) = coloured(U'a', 7, 0);
    std::string out;
    p.update(g, cursor_state{}, out);
    p.invalidate();
    out.clear();
    p.update(g, cursor_state{}, out);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find('a'), std::string::npos);
}

TEST(Painter, FinalScreenTextKeepsRowsUpToTheCursor) {
    grid g = blank(25, 80);
    for (auto& c : g.cells) c = coloured(U' ', 7, 0);
    g.at(9, 24) = coloured(U'I', 15, 4);
    g.at(9, 25) = coloured(U'P', 15, 4);
    const std::string out = final_screen_text(g, 21, 0, 80, colour_depth::ansi16);
    // 22 rows: row 10 has the message, then the cursor climbs back from row 22 to row 22.
    int lines = 0;
    for (std::size_t i = out.find("\r\n"); i != std::string::npos; i = out.find("\r\n", i + 1)) ++lines;
    EXPECT_EQ(lines, 21);
    EXPECT_NE(out.find("\x1b[97;41mIP\x1b[0m"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 1), "\r");
    const std::string up = final_screen_text(g, 3, 5, 80, colour_depth::ansi16);
    EXPECT_NE(up.find("\x1b[6A\x1b[5C"), std::string::npos) << up;
}

// Where the cursor is left after the kept screen, against the last row printed (row 9 here):
// on it, exactly one row above it, further up, below it (the rows run on to the cursor's), and
// the column, kept inside the terminal.
TEST(Painter, FinalScreenTextLeavesTheCursorOnItsRowAndColumn) {
    grid g = blank(25, 80);
    for (auto& c : g.cells) c = coloured(U' ', 7, 0);
    g.at(9, 0) = coloured(U'x', 7, 0);
    struct Case {
        int row, col;
        const char* tail;  // the end of the bytes: the moves after the last row
    } cases[] = {
        {9, 0, "x\x1b[0m\r"},
        {8, 0, "x\x1b[0m\r\x1b[1A"},
        {3, 0, "x\x1b[0m\r\x1b[6A"},
        {12, 0, "\x1b[0m\r"},  // rows 10-12 printed blank, the cursor on the last of them
        {8, 1, "\r\x1b[1A\x1b[1C"},
        {8, 200, "\r\x1b[1A\x1b[79C"},
    };
    for (const Case& c : cases) {
        const std::string out = final_screen_text(g, c.row, c.col, 80, colour_depth::ansi16);
        const std::string tail = c.tail;
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << "cursor at row " << c.row << ", column " << c.col;
        int lines = 0;
        for (std::size_t i = out.find("\r\n"); i != std::string::npos; i = out.find("\r\n", i + 1)) ++lines;
        EXPECT_EQ(lines, std::max(9, c.row)) << "cursor at row " << c.row;
    }
}

}  // namespace
}  // namespace term
