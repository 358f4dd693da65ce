// The console library's effects on the headless PC.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/video_bios.hpp"

namespace {

class Conio : public ::testing::Test {
protected:
    void SetUp() override { pc::reset_headless(); }
    static std::pair<int, int> cursor() { return {pc::cursor_column() + 1, pc::cursor_row() + 1}; }
};

TEST_F(Conio, WindowIgnoredOffScreenOrInvertedElseHomesCursor) {
    struct Case { int l, t, r, b; bool taken; } cases[] = {
        {10, 5, 20, 8, true}, {0, 5, 20, 8, false}, {10, 0, 20, 8, false}, {10, 5, 81, 8, false},
        {10, 5, 20, 26, false}, {20, 5, 10, 8, false}, {10, 8, 20, 5, false}, {1, 1, 80, 25, true},
        {7, 7, 7, 7, true},
    };
    for (const auto& c : cases) {
        pc::reset_headless();
        pc::window(2, 2, 60, 20);
        pc::gotoxy(3, 4);
        pc::window(c.l, c.t, c.r, c.b);
        pc::text_info ti;
        pc::gettextinfo(ti);
        if (c.taken) {
            EXPECT_EQ(ti.winleft, c.l);
            EXPECT_EQ(ti.winbottom, c.b);
            EXPECT_EQ(cursor(), std::make_pair(c.l, c.t));
        } else {
            EXPECT_EQ(ti.winleft, 2) << c.l << "," << c.t << "," << c.r << "," << c.b;
            EXPECT_EQ(cursor(), std::make_pair(4, 5));
        }
    }
}

TEST_F(Conio, GotoxyIsWindowRelativeAndIgnoredOutside) {
    pc::window(10, 5, 19, 8);  // 10 wide, 4 high
    struct Case { int x, y; std::pair<int, int> expect; } cases[] = {
        {1, 1, {10, 5}}, {10, 4, {19, 8}}, {11, 1, {19, 8}}, {1, 5, {19, 8}}, {0, 1, {19, 8}}, {3, 2, {12, 6}},
    };
    for (const auto& c : cases) {
        pc::gotoxy(c.x, c.y);
        EXPECT_EQ(cursor(), c.expect) << c.x << "," << c.y;
    }
}

TEST_F(Conio, ColourArithmetic) {
    struct Case { int start; char op; int value; int expect; } cases[] = {
        {0x1F, 'c', 0x0E, 0x1E}, {0x1F, 'c', 0x8E, 0x9E}, {0x9F, 'c', 0x04, 0x14}, {0x1F, 'c', 0x7F, 0x1F},
        {0x1F, 'b', 4, 0x4F}, {0x9F, 'b', 2, 0xAF}, {0x1F, 'b', 0x0C, 0x4F}, {0x12, 'a', 0xAF, 0xAF},
    };
    for (const auto& c : cases) {
        pc::textattr(c.start);
        if (c.op == 'c') pc::textcolor(c.value);
        if (c.op == 'b') pc::textbackground(c.value);
        if (c.op == 'a') pc::textattr(c.value);
        pc::text_info ti;
        pc::gettextinfo(ti);
        EXPECT_EQ(ti.attribute, c.expect) << std::hex << c.start << c.op << c.value;
    }
}

TEST_F(Conio, ClrscrFillsOnlyTheWindowInTheCurrentColour) {
    pc::window(3, 3, 6, 4);
    pc::textattr(0x1F);
    pc::clrscr();
    EXPECT_EQ(pc::attribute_at(3, 3), 0x1F);
    EXPECT_EQ(pc::attribute_at(6, 4), 0x1F);
    EXPECT_EQ(pc::attribute_at(7, 4), 0x07);
    EXPECT_EQ(pc::attribute_at(3, 5), 0x07);
    EXPECT_EQ(cursor(), std::make_pair(3, 3));
}

TEST_F(Conio, CputsWrapsAtWindowEdgeAndScrollsTheWindow) {
    pc::window(5, 2, 8, 3);  // 4 columns, 2 rows
    pc::textattr(0x2F);
    pc::clrscr();
    pc::cputs("abcdefghij");
    // abcd / efgh, then ij forces a scroll of the window only: efgh / ij
    EXPECT_EQ(pc::screen_row(2).substr(4, 4), "efgh");
    EXPECT_EQ(pc::screen_row(3).substr(4, 4), "ij  ");
    EXPECT_EQ(pc::attribute_at(7, 3), 0x2F);
    EXPECT_EQ(pc::character_at(4, 2), ' ');
    EXPECT_EQ(cursor(), std::make_pair(7, 3));
}

TEST_F(Conio, BackspaceStopsAtTheWindowsLeftEdge) {
    pc::window(5, 2, 20, 6);
    pc::gotoxy(2, 1);
    pc::cputs("\b\b\bq");
    EXPECT_EQ(pc::character_at(5, 2), 'q');
    EXPECT_EQ(cursor(), std::make_pair(6, 2));
}

TEST_F(Conio, CprintfLineFeedAndCarriageReturn) {
    pc::window(20, 10, 60, 15);
    pc::gotoxy(2, 2);
    pc::textattr(0x4F);
    pc::cprintf("Could not find:\n\r %s", "menu.DEF");
    EXPECT_EQ(pc::screen_row(11).substr(20, 15), "Could not find:");
    EXPECT_EQ(pc::screen_row(12).substr(19, 10), " menu.DEF ");
    EXPECT_EQ(pc::attribute_at(21, 11), 0x4F);
    EXPECT_EQ(pc::attribute_at(20, 12), 0x4F);
}

TEST_F(Conio, GettextPuttextAbsoluteAndNothingOffScreen) {
    pc::textattr(0x1E);
    pc::gotoxy(79, 24);
    pc::cputs("XY");
    std::vector<std::uint8_t> buffer(2 * 4 * 2, 0xAA);
    pc::gettext(79, 24, 82, 25, buffer.data());  // two columns off screen
    EXPECT_EQ(buffer[0], 'X');
    EXPECT_EQ(buffer[1], 0x1E);
    EXPECT_EQ(buffer[2], 'Y');
    EXPECT_EQ(buffer[4], 0xAA);  // off screen: untouched
    std::fill(buffer.begin(), buffer.end(), 'Q');
    pc::puttext(79, 24, 82, 25, buffer.data());
    EXPECT_EQ(pc::character_at(80, 25), 'Q');
    EXPECT_EQ(pc::character_at(1, 1), ' ');
}

TEST_F(Conio, GettextinfoReportsWindowRelativeCursor) {
    pc::window(10, 5, 30, 15);
    pc::gotoxy(4, 3);
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ(ti.curx, 4);
    EXPECT_EQ(ti.cury, 3);
    EXPECT_EQ(ti.screenwidth, 80);
    EXPECT_EQ(ti.screenheight, 25);
    EXPECT_EQ(ti.currmode, 3);
}

}  // namespace
