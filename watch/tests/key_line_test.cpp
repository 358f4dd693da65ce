// The bottom line at any width: the keys give way before the message, the key help last; a
// message longer than the line takes the line above, broken at a blank.
#include "watch/ui/key_line.hpp"

#include <gtest/gtest.h>

namespace {

using namespace watch;

const std::vector<std::string_view> keys{"Enter view", "m mark", "l list", "? keys"};

TEST(KeyLine, KeysGiveWayBeforeTheMessage) {
    struct Case {
        int width;
        const char* left;
        std::vector<std::string> lines;
        const char* keys;
    } cases[] = {
        {132, "4 stations, 4 answering", {"4 stations, 4 answering"}, "Enter view  m mark  l list  ? keys"},
        {40, "4 stations, 4 answering", {"4 stations, 4 answering"}, "? keys"},
        {50, "4 stations, 4 answering", {"4 stations, 4 answering"}, "Enter view  ? keys"},
        {30, "4 stations, 4 answering", {"4 stations, 4 answering"}, ""},
        {40, "control needs this console's identity: --identity FILE or KESTRO_IDENTITY",
         {"control needs this console's identity:", "--identity FILE or KESTRO_IDENTITY"}, ""},
    };
    for (const Case& c : cases) {
        const key_line_text t = fit_key_line(c.left, keys, c.width);
        EXPECT_EQ(t.message_lines, c.lines) << c.width << " " << c.left;
        EXPECT_EQ(t.keys, c.keys) << c.width << " " << c.left;
    }
}

TEST(KeyLine, DrawnOnTheLastRowsWithTheKeysAtTheRight) {
    term::grid g(5, 40);
    draw_key_line(g, "Reboot the 12 marked stations? y reboots all 12, any other key cancels", {"? keys"}, {0, 7});
    std::string row3, row4;
    for (int c = 0; c < 40; ++c) {
        row3 += static_cast<char>(g.at(3, c).glyph);
        row4 += static_cast<char>(g.at(4, c).glyph);
    }
    EXPECT_EQ(row3, "Reboot the 12 marked stations? y        ");
    EXPECT_EQ(row4, "reboots all 12, any other key cancels   ");
    EXPECT_EQ(g.at(2, 0).bg, term::default_colour) << "nothing above";
}

}  // namespace
