// State changes in the log file, and texts from files and the network made safe to print.
#include "watch/stations/state_changes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "watch/menu_tree/menu_text.hpp"

namespace {

using namespace watch;

TEST(StateLog, OneLineAChangeWithItsTimeAndNothingOfTheNameActs) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    menu_station s{"Front\x1b]52;c;QQ==\a desk", "Main", {{0, 0, 0, 0}, {0x7F, 0, 0, 1, 0x87, 0xE9}}, {}, {}};
    const std::string line = state_log::line({0, health::answering, health::silent}, s, 1798189443);
    EXPECT_EQ(line, "2026-12-25T09:04:03+0000  silent     was answering   Front←]52;c;QQ==• desk  [00000000] [7F00000187E9]\n");
}

TEST(Printable, ControlCodesBecomeTheirPicturesAndUtf8Stays) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"é and ░", "é and ░"},
        {"\x1b[2J\a", "←[2J•"},
        {"\x7f", "⌂"},
        {"\xc2\x9b" "31m", "\xef\xbf\xbd" "31m"},  // C1 CSI in UTF-8
        {"\x9b" "31m", "\xef\xbf\xbd" "31m"},      // a stray byte
        {std::string("a\0b", 3), "a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

}  // namespace
