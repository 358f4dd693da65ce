// Framed text windows on the headless PC: frame pieces and colours, the title's columns, the
// shadow band, and what closing the window gives back.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/title_bar.hpp"
#include "toolkit/window_stack.hpp"

namespace {

using Screen = pc::screen_bytes;

Screen snapshot() { return pc::screen_snapshot(); }
int at(int column, int row) { return (row - 1) * 160 + (column - 1) * 2; }

// The characters of columns `from` to `to` of `row`.
std::string cells(int row, int from, int to) { return pc::screen_row(row).substr(from - 1, to - from + 1); }

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_headless();
        toolkit::reset_window_stack();
        // A background that shows every change: distinct characters, attribute 0x7F.
        for (int i = 0; i < 2000; ++i) {
            pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(2 * i), static_cast<std::uint8_t>('a' + i % 26));
            pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(2 * i + 1), 0x7F);
        }
    }
    void TearDown() override { toolkit::reset_window_stack(); }
};

TEST_F(Frames, PingResultsTitleStandsInColumns37To50InTheFrameColour) {
    toolkit::displaytextwindow(15, 12, 75, 21, 0x2F, 0x20, "Ping Results", 1);
    EXPECT_EQ(cells(12, 36, 51), "\xCD Ping Results \xCD");
    for (int column = 15; column <= 75; ++column) EXPECT_EQ(pc::attribute_at(column, 12), 0x20) << column;
}

TEST_F(Frames, FramePiecesColoursInteriorAndConsoleState) {
    toolkit::displaytextwindow(5, 3, 20, 8, 0x9F, 0x1E, "", 0);
    EXPECT_EQ(cells(3, 5, 20), "\xC9" + std::string(14, '\xCD') + "\xBB");  // unbroken top edge
    for (int row = 4; row <= 7; ++row)
        EXPECT_EQ(cells(row, 5, 20), "\xBA" + std::string(14, ' ') + "\xBA") << row;
    EXPECT_EQ(cells(8, 5, 20), "\xC8" + std::string(14, '\xCD') + "\xBC");
    for (int row = 3; row <= 8; ++row) {
        for (int column = 5; column <= 20; ++column) {
            const bool frame = row == 3 || row == 8 || column == 5 || column == 20;
            ASSERT_EQ(pc::attribute_at(column, row), frame ? 0x1E : 0x1F) << column << "," << row;
        }
    }
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ((std::array<int, 5>{ti.winleft, ti.wintop, ti.winright, ti.winbottom, ti.attribute}),
              (std::array<int, 5>{6, 4, 19, 7, 0x1F}));  // interior; the blink bit dropped
    EXPECT_EQ(pc::cursor_column() + 1, 6);
    EXPECT_EQ(pc::cursor_row() + 1, 4);
    EXPECT_TRUE(pc::cursor_hidden());
}

TEST_F(Frames, TitlesThatDoNotFitStartAtTheSecondColumnAndStopBeforeTheCorner) {
    struct Case {
        int x1, x2;
        const char* title;
        std::string top_edge;
    } cases[] = {
        {10, 15, "ABCDEFGHIJ", "\xC9 ABC\xBB"},               // start column below 1
        {10, 30, "A title far wider than the box", "\xC9 A title far wider \xBB"},
        {10, 25, "Centre", "\xC9\xCD\xCD Centre \xCD\xCD\xCD\xCD\xBB"},  // fits: 16 / 2 - 3 - 1 = 4
        {10, 11, "X", "\xC9\xBB"},                          // no room at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        const std::string row_before = pc::screen_row(5);
        toolkit::displaytextwindow(static_cast<std::int16_t>(c.x1), 5, static_cast<std::int16_t>(c.x2), 8, 0x1F, 0x1E,
                                   c.title, 0);
        EXPECT_EQ(cells(5, c.x1, c.x2), c.top_edge);
        EXPECT_EQ(cells(5, c.x2 + 1, 80), row_before.substr(static_cast<std::size_t>(c.x2)));
    }
}

TEST_F(Frames, WithoutShadowOnlyTheRectangleChangesAndPopGivesAllBack) {
    const Screen before = snapshot();
    toolkit::displaytextwindow(30, 10, 50, 14, 0x20, 0x20, "", 0);
    const Screen drawn = snapshot();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            if (column < 30 || column > 50 || row < 10 || row > 14) {
                ASSERT_EQ(drawn[at(column, row)], before[at(column, row)]);
                ASSERT_EQ(drawn[at(column, row) + 1], before[at(column, row) + 1]);
            }
    toolkit::popwindow();
    EXPECT_EQ(snapshot(), before);
}

// The shadow band: cells outside the window within columns x1+2..x2+2 and rows y1+1..y2+1 are
// darkened to attribute AND 7 with their characters kept; everything else outside is untouched.
TEST_F(Frames, ShadowBandIsDarkenedAndCutAtTheScreenEdge) {
    struct Case { int x1, y1, x2, y2; } cases[] = {{15, 12, 75, 21}, {60, 3, 79, 9}, {60, 3, 80, 9}, {5, 20, 30, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")");
        SetUp();
        const Screen before = snapshot();
        toolkit::displaytextwindow(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1),
                                   static_cast<std::int16_t>(c.x2), static_cast<std::int16_t>(c.y2), 0x2F, 0x20, "", 1);
        const Screen drawn = snapshot();
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                if (column >= c.x1 && column <= c.x2 && row >= c.y1 && row <= c.y2) continue;
                const bool band = column >= c.x1 + 2 && column <= c.x2 + 2 && row >= c.y1 + 1 && row <= c.y2 + 1;
                const int i = at(column, row);
                ASSERT_EQ(drawn[i], before[i]) << column << "," << row;
                ASSERT_EQ(drawn[i + 1], band ? (before[i + 1] & 7) : before[i + 1]) << column << "," << row;
            }
        }
        toolkit::popwindow();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(Frames, ShadowOverTheWorkAreaIsLightShadeBrownOnBlack) {
    toolkit::blankworkarea();
    toolkit::displaytextwindow(20, 10, 60, 15, 0x4F, 0x4F, " Menu Configuration Error ", 1);
    for (int row = 11; row <= 16; ++row) {
        EXPECT_EQ(pc::character_at(61, row), 176);
        EXPECT_EQ(pc::attribute_at(61, row), 0x06);
        EXPECT_EQ(pc::attribute_at(62, row), 0x06);
    }
    for (int column = 22; column <= 62; ++column) EXPECT_EQ(pc::attribute_at(column, 16), 0x06) << column;
    EXPECT_EQ(pc::attribute_at(21, 16), 0x6E);
    EXPECT_EQ(pc::attribute_at(63, 12), 0x6E);
    EXPECT_EQ(pc::attribute_at(61, 10), 0x6E);
    EXPECT_EQ(cells(10, 25, 52), "  Menu Configuration Error  ");
}

}  // namespace
