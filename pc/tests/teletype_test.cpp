// Standard output as teletype writes on the emulated screen.
#include <gtest/gtest.h>

#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/teletype.hpp"
#include "pc/video_bios.hpp"

namespace {

class Teletype : public ::testing::Test {
protected:
    void SetUp() override { pc::reset_headless(); }
};

TEST_F(Teletype, KeepsEachCellsAttributeAndIgnoresTheWindow) {
    pc::textattr(0x6E);
    pc::clrscr();
    pc::window(10, 10, 12, 11);
    pc::gotoxy(1, 1);
    pc::printf("hello %d", 42);
    EXPECT_EQ(pc::screen_row(10).substr(9, 8), "hello 42");
    EXPECT_EQ(pc::attribute_at(16, 10), 0x6E);
}

TEST_F(Teletype, WrapsAfterColumn80AndScrollsTheWholeScreen) {
    pc::gotoxy(79, 25);
    pc::printf("ab");  // b in column 80 moves the cursor past the last row
    EXPECT_EQ(pc::screen_row(24).substr(78, 2), "ab");
    EXPECT_EQ(pc::cursor_row(), 24);
    EXPECT_EQ(pc::cursor_column(), 0);
}

TEST_F(Teletype, BackspaceStopsAtTheFirstColumn) {
    pc::gotoxy(3, 5);
    pc::printf("\b\b\bx");
    EXPECT_EQ(pc::cursor_column(), 1);
    EXPECT_EQ(pc::character_at(1, 5), 'x');
    EXPECT_EQ(pc::cursor_row(), 4);
}

TEST_F(Teletype, PutsEndsTheLineAndPrintfTranslatesLineFeed) {
    pc::gotoxy(5, 3);
    pc::puts("x");
    EXPECT_EQ(pc::cursor_column(), 0);
    EXPECT_EQ(pc::cursor_row(), 3);
    pc::printf("a\nb");
    EXPECT_EQ(pc::character_at(1, 4), 'a');
    EXPECT_EQ(pc::character_at(1, 5), 'b');
}

}  // namespace
