// Layout files: the name derived from the menu file's, numbers as read, their 8-bit
// reinterpretation and bounds in order, and files that are short, odd or absurd.
#include <gtest/gtest.h>

#include <string>

#include "menus/dos_text_file.hpp"
#include "menus/layout.hpp"
#include "menu_fixture.hpp"

namespace {

using menus_test::MenuTest;
using namespace std::string_literals;

TEST(LayoutName, LastThreeCharactersBecomeDEF) {
    struct Case { const char* menu; const char* layout; } cases[] = {
        {"kstmenu1.men", "kstmenu1.DEF"}, {"menu.mn", "menuDEF"}, {"Tools.Men", "Tools.DEF"},
        {"sub/net.men", "sub/net.DEF"},   {"abc", "DEF"},         {"ab", "abDEF"},
        {"a", "aDEF"},                    {"", "DEF"},
    };
    for (const auto& c : cases) EXPECT_EQ(menus::layout_file_name(c.menu), c.layout) << c.menu;
}

TEST(LayoutNumber, ReadAsTheStandardDecimalConversionReadsIt) {
    struct Case { const char* text; std::int32_t value; } cases[] = {
        {"1\n", 1},           {"  -5x", -5},        {"+7", 7},           {"\t 42 ", 42},
        {"abc", 0},           {"", 0},              {"- 5", 0},          {"200", 200},
        {"0x1F", 0},          {"12abc34", 12},      {"--3", 0},          {"\n", 0},
        {"4294967297", 1},    // the low 32 bits of any length of digits
        {"99999999999999999999", 1661992959},
    };
    for (const auto& c : cases) EXPECT_EQ(menus::layout_number(c.text), c.value) << c.text;
}

TEST(LayoutBounds, EightBitValuesThenBoundsInTheirOrder) {
    struct Case {
        std::int32_t order, x1, y1, tw, items;  // as read
        int e_order, e_x1, e_y1, e_tw, e_items;  // as bounded
    } cases[] = {
        {0, 10, 5, 20, 5, 0, 10, 5, 20, 5},
        {2, 10, 5, 20, 5, 1, 10, 5, 20, 5},      // order above 1: ascending
        {-1, 10, 5, 20, 5, 0, 10, 5, 20, 5},     // below 0: file order
        {256 + 1, 10, 5, 20, 5, 1, 10, 5, 20, 5},
        {0, 200, 5, 20, 5, 0, 1, 5, 20, 5},      // 200 reads as -56
        {0, 300, 5, 20, 5, 0, 44, 5, 20, 5},     // 300 reads as 44
        {0, 0, 0, 0, 0, 0, 1, 1, 1, 2},
        {0, 72, 5, 10, 5, 0, 70, 5, 1, 5},       // 70 + 10 above 75: the width falls to 1
        {0, 70, 5, 5, 5, 0, 70, 5, 5, 5},        // 75 exactly fits
        {0, 1, 5, 74, 5, 0, 1, 5, 74, 5},
        {0, 1, 5, 75, 5, 0, 1, 5, 1, 5},
        {0, 1, 5, 261, 5, 0, 1, 5, 5, 5},        // low byte 5
        {0, 1, 5, 128, 5, 0, 1, 5, 1, 5},        // -128
        {0, 10, 18, 20, 5, 0, 10, 18, 20, 2},    // 18 + 5 above 20: rows fall to 2
        {0, 10, 15, 20, 5, 0, 10, 15, 20, 5},
        {0, 10, 25, 20, 5, 0, 10, 20, 20, 2},
        {0, 10, 20, 20, 1, 0, 10, 20, 20, 2},
        {0, 10, 1, 20, 19, 0, 10, 1, 20, 19},
        {0, 10, 1, 20, 70000, 0, 10, 1, 20, 2},  // 70000 as 16 bits is 4464
        {0, 10, 1, 20, 65536 + 7, 0, 10, 1, 20, 7},
        {0, 10, 1, 20, -3, 0, 10, 1, 20, 2},
        {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, 2147483647, 0, 1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        const menus::menu_layout l = menus::bounded_layout(c.order, c.x1, c.y1, c.tw, c.items);
        EXPECT_EQ((std::array<int, 5>{l.order, l.x1, l.y1, l.textwidth, l.items}),
                  (std::array<int, 5>{c.e_order, c.e_x1, c.e_y1, c.e_tw, c.e_items}))
            << c.order << " " << c.x1 << " " << c.y1 << " " << c.tw << " " << c.items;
        // The box, textwidth + 4 wide and items + 4 tall, always fits the screen.
        EXPECT_LE(l.x1 + l.textwidth + 3, 78);
        EXPECT_LE(l.y1 + l.items + 3, 25);
    }
}

class LayoutFile : public MenuTest {
protected:
    menus::menu_layout read(std::string_view text) {
        write_file("m.DEF", text);
        auto f = menus::dos_text_file::open("m.DEF");
        EXPECT_TRUE(f.has_value());
        return menus::read_layout(*f);
    }
};

TEST_F(LayoutFile, SixLinesKnownByTheirPosition) {
    struct Case {
        std::string text;
        int order, x1, y1, tw, items;
        std::string title;
    } cases[] = {
        {"order=1\nleft=10\ntop=5\nwidth=20\nrows=5\ntitle=Main Menu\n", 1, 10, 5, 20, 5, "Main Menu\n"},
        {"a=0\r\nb=12\r\nc=3\r\nd=30\r\ne=6\r\nf= Tools \r\n", 0, 12, 3, 30, 6, " Tools \n"},  // CR LF
        {"=1\n=2\n=3\n=4\n=5\nx=a=b", 1, 2, 3, 4, 5, "a=b"},  // no line end on the last line
        {"order=1\n", 1, 1, 1, 1, 2, ""},                        // a short file: the rest hold no value
        {"", 0, 1, 1, 1, 2, ""},
        {"1\n10\n5\n20\n5\nTitle\n", 0, 1, 1, 1, 2, ""},        // no "=" anywhere: no values
        {"o=x\nx=junk\ny=\nw=-\ni=+\nt=\n", 0, 1, 1, 1, 2, "\n"},
        {"o=0\nx=99999999999\ny=-99999999999\nw=1e9\ni=123456789012\nt=T\n", 0, 1, 1, 1, 2, "T\n"},
        {"o=0\nx=5\ny=5\nw=10\ni=5\nt=One\x1A" "ignored\nmore\n", 0, 5, 5, 10, 5, "One"},  // Ctrl-Z ends it
        {"o=0\nx=5\ny=5\nw=10\ni=5\nt=" + std::string(200, 'T') + "\n", 0, 5, 5, 10, 5, std::string(77, 'T')},
        {"o=0\nx=5\ny=5\nw=10\ni=5\nt=" + std::string(76, 'T') + "\n", 0, 5, 5, 10, 5, std::string(76, 'T') + "\n"},
        {"o=0" + std::string(300, ' ') + "\nx=5\ny=5\nw=10\ni=5\nt=Long first line\n", 0, 5, 5, 10, 5, "Long first line\n"},
        {"o=1\0junk\nx=5\ny=5\nw=10\ni=5\nt=Nul\n"s, 1, 5, 5, 10, 5, "Nul\n"},
    };
    for (const auto& c : cases) {
        const menus::menu_layout l = read(c.text);
        EXPECT_EQ((std::array<int, 5>{l.order, l.x1, l.y1, l.textwidth, l.items}),
                  (std::array<int, 5>{c.order, c.x1, c.y1, c.tw, c.items}))
            << c.text;
        EXPECT_EQ(menus::text_of(l.title), c.title) << c.text;
    }
}

}  // namespace
