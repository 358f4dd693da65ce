// Station addresses as menu items write them, read the console's way and written back.
#include "station/address.hpp"

#include <gtest/gtest.h>

namespace {

using namespace station;

TEST(Address, ReadAtFixedPositionsWithAnythingElseCountingAsZero) {
    struct Case {
        const char* hidden;
        const char* read;
    } cases[] = {
        {"[00000C1A] [0000C0A84E21]", "[00000C1A] [0000C0A84E21]"},
        {"[00000c1a] [0000c0a84e21]", "[00000C1A] [0000C0A84E21]"},   // either case
        {"[00000000] [7F00000187E9] ignored", "[00000000] [7F00000187E9]"},
        {"[0000zz1A] [7F 0000187E9]", "[0000001A] [7F00000187E9]"},   // other characters are 0
        {"[00000C1A]", "[00000C1A] [000000000000]"},                   // past the end: 0
        {"[12345678]x[9ABCDEF01234]", "[12345678] [9ABCDEF01234]"},   // the brackets are not read
        {"[FFFFFFFF] [7F00000187E9]", "[00000000] [000000000000]"},   // never the broadcast network
        {"[00000000] [FFFFFFFFFFFF]", "[00000000] [000000000000]"},   // nor the broadcast node
        {"[00000000] [00FFFFFFFF00]", "[00000000] [000000000000]"},   // eight f anywhere quieten it
    };
    for (const Case& c : cases) EXPECT_EQ(address_text(parse_address(c.hidden)), c.read) << c.hidden;
}

TEST(Address, OnlyAHiddenTextBeginningWithABracketNamesAStation) {
    EXPECT_TRUE(names_station("[00000000] [7F00000187E9]"));
    EXPECT_TRUE(names_station("["));
    EXPECT_FALSE(names_station(""));
    EXPECT_FALSE(names_station(" [00000000] [7F00000187E9]"));
    EXPECT_FALSE(names_station("m more.men"));
}

}  // namespace
