// Video BIOS services.
#include <gtest/gtest.h>

#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace {

class VideoBios : public ::testing::Test {
protected:
    void SetUp() override { pc::reset_headless(); }
};

TEST_F(VideoBios, SetModeStoresModeColumnsAndClears) {
    struct Case { std::uint8_t mode; int columns; bool graphics; bool shown; } cases[] = {
        {0x00, 40, false, true}, {0x01, 40, false, true}, {0x03, 80, false, true}, {0x07, 80, false, true},
        {0x10, 80, true, true},  {0x12, 80, true, true},  {0x13, 80, false, false},
    };
    for (const auto& c : cases) {
        pc::poke(0xA000, 100, 0xFF);
        pc::poke(0xB800, 0, 'Z');
        pc::set_cursor_position(5, 5);
        pc::set_mode(c.mode);
        EXPECT_EQ(pc::current_mode(), c.mode);
        EXPECT_EQ(pc::peekw(0x40, 0x4A), c.columns);
        EXPECT_EQ(pc::cursor_column(), 0);
        const auto g = pc::geometry_of(c.mode);
        EXPECT_EQ(g.graphics, c.graphics);
        EXPECT_EQ(g.shown, c.shown);
        if (c.graphics) {
            EXPECT_EQ(pc::peek(0xA000, 100), 0);
        }
    }
}

TEST_F(VideoBios, WriteCharAttrRunsOnIntoNextRowsAndLeavesCursor) {
    pc::set_cursor_position(0, 2);
    pc::write_char_attr(0xB0, 0x6E, 160);
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(pc::character_at(column, 3), 0xB0);
        EXPECT_EQ(pc::attribute_at(column, 4), 0x6E);
    }
    EXPECT_EQ(pc::character_at(1, 5), ' ');
    EXPECT_EQ(pc::cursor_column(), 0);
    EXPECT_EQ(pc::cursor_row(), 2);
    pc::set_cursor_position(0, 24);
    pc::write_char_attr('x', 0x07, 500);  // stops at the end of the page
    EXPECT_EQ(pc::peek(0xB800, 4000), ' ');
}

TEST_F(VideoBios, ScrollUpAndDownOneLineInRectangle) {
    for (int row = 0; row < 3; ++row) {
        pc::set_cursor_position(2, static_cast<std::uint8_t>(row));
        pc::write_char_attr(static_cast<std::uint8_t>('1' + row), 0x1F, 3);
    }
    pc::scroll_up(1, 0x1F, 0, 2, 2, 4);
    EXPECT_EQ(pc::character_at(3, 1), '2');
    EXPECT_EQ(pc::character_at(3, 2), '3');
    EXPECT_EQ(pc::character_at(3, 3), ' ');
    EXPECT_EQ(pc::attribute_at(3, 3), 0x1F);
    pc::scroll_down(1, 0x4F, 0, 2, 2, 4);
    EXPECT_EQ(pc::character_at(3, 1), ' ');
    EXPECT_EQ(pc::attribute_at(3, 1), 0x4F);
    EXPECT_EQ(pc::character_at(3, 2), '2');
}

// More lines than the rectangle holds (or 0) blank the whole rectangle, as the BIOS does, and
// nothing outside it: rows 6-8, between marked rows 5 and 9.
TEST_F(VideoBios, ScrollByMoreThanTheRectangleClearsOnlyIt) {
    for (const bool up : {true, false}) {
        for (std::uint8_t lines : {std::uint8_t{0}, std::uint8_t{3}, std::uint8_t{200}}) {
            for (int row = 4; row <= 8; ++row) {
                pc::set_cursor_position(2, static_cast<std::uint8_t>(row));
                pc::write_char_attr(static_cast<std::uint8_t>('1' + row), 0x1F, 3);
            }
            if (up) pc::scroll_up(lines, 0x2E, 5, 2, 7, 4);
            else pc::scroll_down(lines, 0x2E, 5, 2, 7, 4);
            for (int row = 6; row <= 8; ++row) {
                EXPECT_EQ(pc::character_at(3, row), ' ') << up << " " << int(lines) << " row " << row;
                EXPECT_EQ(pc::attribute_at(3, row), 0x2E) << up << " " << int(lines) << " row " << row;
            }
            EXPECT_EQ(pc::character_at(3, 5), '5') << up << " " << int(lines) << ": the row above is kept";
            EXPECT_EQ(pc::character_at(3, 9), '9') << up << " " << int(lines) << ": the row below is kept";
        }
    }
}

TEST_F(VideoBios, CursorShapeHiddenByBit5AndBorder) {
    pc::set_cursor_shape(0x20, 7);
    EXPECT_TRUE(pc::cursor_hidden());
    pc::set_cursor_shape(6, 7);
    EXPECT_FALSE(pc::cursor_hidden());
    pc::set_border(6);
    EXPECT_EQ(pc::video.border, 6);
}

}  // namespace
