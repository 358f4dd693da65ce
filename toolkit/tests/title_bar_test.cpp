// The console's work area and title bar, as screen text and colours.
#include <gtest/gtest.h>

#include <string>

#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/title_bar.hpp"

namespace {

class TitleBar : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_headless();
        pc::window(5, 5, 10, 10);
        toolkit::blankworkarea();
    }
};

TEST_F(TitleBar, WorkAreaFillsTheScreenWithLightShadeYellowOnBrown) {
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(pc::screen_row(row), std::string(80, '\xB0')) << row;
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(pc::attribute_at(column, row), 0x6E);
    }
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ(ti.winleft + ti.wintop + ti.winright + ti.winbottom, 1 + 1 + 80 + 25);
    EXPECT_EQ(pc::cursor_column(), 0);
    EXPECT_EQ(pc::cursor_row(), 0);
}

TEST_F(TitleBar, BoxOverRowsOneToFourWithTheThreeTexts) {
    toolkit::programtitle("Kestro v1.0", "right", "Centre");
    EXPECT_EQ(pc::screen_row(1), "\xDA" + std::string(78, '\xC4') + "\xBF");
    EXPECT_EQ(pc::screen_row(2), "\xB3" "Kestro v1.0" + std::string(62, ' ') + "right\xB3");
    EXPECT_EQ(pc::screen_row(3), "\xB3" + std::string(35, ' ') + "Centre" + std::string(37, ' ') + "\xB3");
    EXPECT_EQ(pc::screen_row(4), "\xC0" + std::string(78, '\xC4') + "\xD9");
    EXPECT_EQ(pc::screen_row(5), std::string(80, '\xB0'));
    for (int row = 1; row <= 5; ++row)
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(pc::attribute_at(column, row), 0x6E);
    EXPECT_EQ(pc::cursor_column() + 1, 1);
    EXPECT_EQ(pc::cursor_row() + 1, 5);
}

TEST_F(TitleBar, EmptyTextsLeaveTheBarBlankAndLongOnesStayBetweenItsSides) {
    toolkit::programtitle("Kestro v1.0", "", "");
    EXPECT_EQ(pc::screen_row(3), "\xB3" + std::string(78, ' ') + "\xB3");
    const std::string long_text(100, 'x');
    toolkit::blankworkarea();
    toolkit::programtitle(long_text, long_text, long_text);
    for (int row : {2, 3}) EXPECT_EQ(pc::screen_row(row), "\xB3" + std::string(78, 'x') + "\xB3") << row;
    EXPECT_EQ(pc::screen_row(5), std::string(80, '\xB0'));
}

}  // namespace
