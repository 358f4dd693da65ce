// The highlight bar and the window scroll: which bytes of display memory they change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "toolkit/highlight.hpp"

namespace {

using Screen = pc::screen_bytes;

Screen snapshot() { return pc::screen_snapshot(); }

class Highlight : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_headless();
        pc::textattr(0x1F);
        pc::clrscr();
        pc::window(10, 5, 30, 9);
        pc::cputs("first row");
    }
};

TEST_F(Highlight, PaintsOnlyTheAttributeBytesOfOneWindowRow) {
    // Rows are limited to the screen's height, not the window's: row 30 becomes 25, which from a
    // window starting on row 5 lies below the visible page, so nothing visible changes.
    struct Case { int row, painted_screen_row; } cases[] = {{1, 5}, {3, 7}, {5, 9}, {0, 5}, {-4, 5}, {30, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        const Screen before = snapshot();
        toolkit::highlight_on(static_cast<std::int16_t>(c.row), 0x71);
        const Screen after = snapshot();
        for (int i = 0; i < 4000; ++i) {
            const int column = (i / 2) % 80 + 1, row = i / 160 + 1;
            const bool painted = (i % 2 == 1) && row == c.painted_screen_row && column >= 10 && column <= 30;
            ASSERT_EQ(after[i], painted ? 0x71 : before[i]) << "byte " << i;
        }
    }
}

TEST_F(Highlight, OnThenOffWithTheListColourGivesTheRowBack) {
    const Screen before = snapshot();
    toolkit::highlight_on(1, 0x71);
    toolkit::highlight_off(1, 0x1F);
    EXPECT_EQ(snapshot(), before);
    toolkit::lowlight(2);
    for (int column = 10; column <= 30; ++column) EXPECT_EQ(pc::attribute_at(column, 6), 0x1E);
    EXPECT_EQ(pc::attribute_at(9, 6), 0x1F);
    EXPECT_EQ(pc::attribute_at(31, 6), 0x1F);
}

TEST_F(Highlight, ScrollMovesTheWindowsContentsOneLineAndBlanksTheFreedOne) {
    struct Case { int direction; std::array<const char*, 3> rows; } cases[] = {
        {1, {"two", "three", ""}}, {7, {"two", "three", ""}}, {0, {"", "one", "two"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        pc::reset_headless();
        pc::textattr(0x07);
        pc::clrscr();
        pc::window(20, 10, 29, 12);
        pc::textattr(0x1F);
        for (int row = 1; row <= 3; ++row) {
            pc::gotoxy(1, row);
            pc::cputs(std::array{"one", "two", "three"}[static_cast<std::size_t>(row - 1)]);
        }
        pc::textattr(0x2E);  // the freed line takes the current colour
        pc::gotoxy(4, 2);
        toolkit::scrollwindow(static_cast<std::uint8_t>(c.direction));
        for (int row = 0; row < 3; ++row) {
            std::string expected = c.rows[static_cast<std::size_t>(row)];
            expected.resize(10, ' ');
            EXPECT_EQ(pc::screen_row(10 + row).substr(19, 10), expected) << row;
        }
        const int freed = c.direction == 0 ? 10 : 12;
        for (int column = 20; column <= 29; ++column) EXPECT_EQ(pc::attribute_at(column, freed), 0x2E);
        EXPECT_EQ(pc::attribute_at(20, c.direction == 0 ? 11 : 10), 0x1F);
        EXPECT_EQ(pc::attribute_at(19, 11), 0x07);  // outside the window
        EXPECT_EQ(pc::attribute_at(30, 11), 0x07);
        EXPECT_EQ(pc::wherex(), 4);
        EXPECT_EQ(pc::wherey(), 2);
    }
}

}  // namespace

namespace {

// A scroll of n lines is n scrolls of one line, each freed line in the colour current at the
// time, and a count past the window's height clears it as height single scrolls would.
TEST(ScrollByLines, EqualsThatManyScrollsOfOneLine) {
    auto prepared = [] {
        pc::reset_headless();
        pc::textattr(0x07);
        pc::clrscr();
        pc::window(20, 10, 29, 13);
        pc::textattr(0x1F);
        for (int row = 1; row <= 4; ++row) {
            pc::gotoxy(1, row);
            pc::cputs(std::string(1, static_cast<char>('A' + row)) + "line");
        }
        pc::textattr(0x2E);
        pc::gotoxy(3, 2);
    };
    for (int direction : {0, 1}) {
        for (int lines : {1, 2, 3, 4, 5, 200}) {
            SCOPED_TRACE(std::to_string(direction) + " by " + std::to_string(lines));
            prepared();
            for (int i = 0; i < std::min(lines, 4); ++i) toolkit::scrollwindow(static_cast<std::uint8_t>(direction));
            const pc::screen_bytes single = pc::screen_snapshot();
            prepared();
            toolkit::scrollwindow(static_cast<std::uint8_t>(direction), static_cast<std::uint8_t>(lines));
            EXPECT_EQ(pc::screen_snapshot(), single);
            EXPECT_EQ(pc::wherex(), 3);
            EXPECT_EQ(pc::wherey(), 2);
        }
    }
}

}  // namespace
