// The window stack on the headless PC: which cells an entry saves and puts back, the console
// and menu state it carries, nesting, and what happens past the nineteenth entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "pc/teletype.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/window_stack.hpp"

namespace {

using Screen = pc::screen_bytes;

Screen snapshot() { return pc::screen_snapshot(); }

// Every cell a distinct character and attribute derived from `seed`.
void paint(int seed) {
    for (int i = 0; i < 2000; ++i) {
        pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(2 * i), static_cast<std::uint8_t>(i * 7 + seed));
        pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(2 * i + 1), static_cast<std::uint8_t>(i + seed * 13));
    }
}

std::pair<int, int> cursor() { return {pc::cursor_column() + 1, pc::cursor_row() + 1}; }

class WindowStack : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_headless();
        toolkit::reset_window_stack();
        toolkit::reset_menu_state();
    }
    void TearDown() override { toolkit::reset_window_stack(); }
};

TEST_F(WindowStack, SaveScreenThenRestoreGivesBackCellsWindowColourAndCursor) {
    paint(3);
    pc::window(10, 5, 40, 12);
    pc::textattr(0x5A);
    pc::gotoxy(7, 4);
    const Screen before = snapshot();

    toolkit::savescreen();
    EXPECT_EQ(toolkit::windowstack[0].screenbuffer.size(), 4000u);
    pc::window(1, 1, 80, 25);
    pc::textattr(0x1F);
    pc::clrscr();
    pc::cputs("scribble over everything");
    pc::window(50, 20, 60, 22);
    pc::gotoxy(3, 2);
    toolkit::restorescreen();

    EXPECT_EQ(snapshot(), before);
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ((std::array<int, 5>{ti.winleft, ti.wintop, ti.winright, ti.winbottom, ti.attribute}),
              (std::array<int, 5>{10, 5, 40, 12, 0x5A}));
    EXPECT_EQ(cursor(), std::make_pair(10 + 6, 5 + 3));
    EXPECT_EQ(toolkit::windowstackpointer, 0);
    EXPECT_TRUE(toolkit::windowstack[0].screenbuffer.empty());
}

TEST_F(WindowStack, SavesTheWindowItsShadowColumnsAndRowCutAtTheScreenEdge) {
    struct Case {
        int x1, y1, x2, y2;
        int left, top, right, bottom;  // cells expected back after the pop
    } cases[] = {
        {5, 3, 20, 10, 5, 3, 22, 11},    {15, 12, 75, 21, 15, 12, 77, 22}, {60, 2, 78, 9, 60, 2, 80, 10},
        {60, 2, 79, 9, 60, 2, 80, 10},   {60, 2, 80, 9, 60, 2, 80, 10},    {3, 20, 30, 24, 3, 20, 32, 25},
        {3, 20, 30, 25, 3, 20, 32, 25},  {1, 1, 80, 25, 1, 1, 80, 25},     {1, 23, 80, 25, 1, 23, 80, 25},
        {80, 25, 80, 25, 80, 25, 80, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")");
        pc::reset_headless();
        paint(1);
        const Screen under = snapshot();
        toolkit::pushwindow(1, static_cast<std::int8_t>(c.x1), static_cast<std::int8_t>(c.y1),
                            static_cast<std::int8_t>(c.x2), static_cast<std::int8_t>(c.y2));
        const auto& entry = toolkit::windowstack[0];
        EXPECT_EQ(entry.x2, c.x2);  // the entry keeps the corners as given
        EXPECT_EQ(entry.y2, c.y2);
        EXPECT_EQ(entry.screenbuffer.size(),
                  2u * static_cast<unsigned>((std::min(c.x2, 78) + 2 - c.x1 + 1) * (std::min(c.y2, 24) + 1 - c.y1 + 1)));
        paint(2);
        const Screen over = snapshot();
        toolkit::popwindow();
        const Screen after = snapshot();
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const bool inside = column >= c.left && column <= c.right && row >= c.top && row <= c.bottom;
                const int i = (row - 1) * 160 + (column - 1) * 2;
                const Screen& expected = inside ? under : over;
                ASSERT_EQ(after[i], expected[i]) << "character at " << column << "," << row;
                ASSERT_EQ(after[i + 1], expected[i + 1]) << "attribute at " << column << "," << row;
            }
        }
    }
}

TEST_F(WindowStack, PopBringsBackTheMenuStateOfThePush) {
    std::array<int, 4> records{};  // stand-ins: the stack copies pointers only, never follows them
    std::array<menus::linkeddataitem*, 4> p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = reinterpret_cast<menus::linkeddataitem*>(&records[i]);
    toolkit::items = 5;
    toolkit::highlightrow = 3;
    toolkit::linenumber = 6;
    toolkit::pointed_to_item = 7;
    toolkit::up_arrow_indicator = 482;
    toolkit::down_arrow_indicator = 1122;
    toolkit::counteditems = 8;
    toolkit::llhead = p[0];
    toolkit::lltail = p[1];
    toolkit::llpointer = p[2];
    toolkit::llfinger = p[3];
    toolkit::pushwindow(1, 4, 4, 30, 12);

    toolkit::items = -1;
    toolkit::highlightrow = -2;
    toolkit::linenumber = -3;
    toolkit::pointed_to_item = 9;
    toolkit::up_arrow_indicator = 10;
    toolkit::down_arrow_indicator = 11;
    toolkit::counteditems = -4;
    toolkit::llhead = toolkit::lltail = toolkit::llpointer = toolkit::llfinger = nullptr;
    toolkit::popwindow();

    EXPECT_EQ(toolkit::items, 5);
    EXPECT_EQ(toolkit::highlightrow, 3);
    EXPECT_EQ(toolkit::linenumber, 6);
    EXPECT_EQ(toolkit::pointed_to_item, 7);
    EXPECT_EQ(toolkit::up_arrow_indicator, 482);
    EXPECT_EQ(toolkit::down_arrow_indicator, 1122);
    EXPECT_EQ(toolkit::counteditems, 8);
    EXPECT_EQ(toolkit::llhead, p[0]);
    EXPECT_EQ(toolkit::lltail, p[1]);
    EXPECT_EQ(toolkit::llpointer, p[2]);
    EXPECT_EQ(toolkit::llfinger, p[3]);
}

TEST_F(WindowStack, NestedPushesPopInnerScreenThenOuter) {
    paint(1);
    const Screen base = snapshot();
    toolkit::pushwindow(1, 10, 5, 50, 15);
    pc::textattr(0x1F);
    pc::window(10, 5, 50, 15);
    pc::clrscr();
    const Screen with_outer = snapshot();
    toolkit::pushwindow(1, 20, 8, 40, 12);
    pc::textattr(0x4F);
    pc::window(20, 8, 40, 12);
    pc::clrscr();

    toolkit::popwindow();
    EXPECT_EQ(snapshot(), with_outer);
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ(ti.attribute, 0x1F);
    EXPECT_EQ(ti.winleft, 10);
    toolkit::popwindow();
    EXPECT_EQ(snapshot(), base);
}

TEST_F(WindowStack, CursorSavedOutsideItsWindowComesBackAtTheWindowsFirstCell) {
    pc::window(30, 10, 50, 15);
    pc::set_cursor_position(2, 2);  // teletype output can leave the cursor anywhere
    toolkit::pushwindow(1, 30, 10, 50, 15);
    pc::window(1, 1, 80, 25);
    pc::gotoxy(70, 20);
    toolkit::popwindow();
    EXPECT_EQ(cursor(), std::make_pair(30, 10));
}

TEST_F(WindowStack, PushesPastNineteenStillPairWithTheirPops) {
    constexpr int depth = 26;
    std::vector<Screen> under(depth);
    for (int i = 0; i < depth; ++i) {
        paint(i);
        under[static_cast<std::size_t>(i)] = snapshot();
        toolkit::items = static_cast<std::int16_t>(100 + i);
        pc::textattr(i);
        toolkit::savescreen();
        EXPECT_LE(toolkit::windowstackpointer, 19);
    }
    EXPECT_EQ(toolkit::open_windows(), static_cast<std::size_t>(depth));
    EXPECT_TRUE(toolkit::windowstack[19].screenbuffer.empty());  // the last slot stays unused
    paint(99);
    for (int i = depth - 1; i >= 0; --i) {
        toolkit::restorescreen();
        ASSERT_EQ(snapshot(), under[static_cast<std::size_t>(i)]) << "entry " << i;
        ASSERT_EQ(toolkit::items, 100 + i);
        pc::text_info ti;
        pc::gettextinfo(ti);
        ASSERT_EQ(ti.attribute, i);
    }
    EXPECT_EQ(toolkit::open_windows(), 0u);
}

TEST_F(WindowStack, PopWithNothingOpenChangesNothing) {
    paint(5);
    pc::window(3, 3, 20, 20);
    pc::textattr(0x2A);
    pc::gotoxy(4, 4);
    toolkit::items = 42;
    const Screen before = snapshot();
    toolkit::popwindow();
    toolkit::restorescreen();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(toolkit::items, 42);
    EXPECT_EQ(toolkit::windowstackpointer, 0);
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ(ti.attribute, 0x2A);
    EXPECT_EQ(cursor(), std::make_pair(6, 6));
    // The stack still works afterwards.
    toolkit::savescreen();
    paint(6);
    toolkit::restorescreen();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(WindowStack, CornersOffTheScreenSaveOnlyCellsOnIt) {
    paint(1);
    const Screen under = snapshot();
    toolkit::pushwindow(1, -5, -3, 10, 4);
    toolkit::pushwindow(1, 90, 30, 100, 40);  // wholly off screen: nothing to save
    paint(2);
    toolkit::popwindow();
    toolkit::popwindow();
    const Screen after = snapshot();
    EXPECT_EQ(after[0], under[0]);                    // (1, 1) lies in the first rectangle
    EXPECT_EQ(after[(4 * 160) + 11 * 2 - 2], under[(4 * 160) + 11 * 2 - 2]);  // (11, 5): its row below
    EXPECT_NE(after[(5 * 160) + 0], under[(5 * 160) + 0]);  // (1, 6): outside
}

}  // namespace
