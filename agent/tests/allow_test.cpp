// --allow values and the stations they let in.
#include "agent/allow.hpp"

#include <gtest/gtest.h>

#include "agent/node_text.hpp"

namespace agent {
namespace {

ipx::node_address node(const char* hex) { return *parse_node(hex); }

TEST(Allow, ValuesThatParseAndValuesThatDoNot) {
    struct parse_case {
        const char* text;
        bool ok;
    };
    for (const parse_case c : {parse_case{"any", true}, {"7F00000187E9", true}, {"0a0000058aea", true},
                               {"192.168.1.20", true}, {"", false}, {"anything", false}, {"7F00000187E", false},
                               {"7F00000187E9A", false}, {"7F000001G7E9", false}, {"192.168.1", false},
                               {"300.1.1.1", false}, {"10.0.0.0/8", false}}) {
        allow_list list;
        EXPECT_EQ(add_allowed(list, c.text), c.ok) << c.text;
    }
}

TEST(Allow, WhoIsAnswered) {
    struct judge_case {
        std::vector<const char*> allow;
        const char* sender;
        bool answered;
    };
    const std::vector<judge_case> cases = {
        {{}, "7F00000187E9", true},                          // loopback, by default
        {{}, "7F0102030001", true},                          // all of 127.0.0.0/8
        {{}, "C0A801140001", false},                         // 192.168.1.20
        {{"192.168.1.20"}, "C0A801141234", true},            // any port of that address
        {{"192.168.1.20"}, "C0A801150001", false},           // a neighbour
        {{"C0A801141234"}, "C0A801141234", true},            // that node
        {{"C0A801141234"}, "C0A801141235", false},           // its next port
        {{"C0A801141234"}, "7F00000187E9", true},            // loopback stays answered
        {{"10.0.0.1", "10.0.0.2"}, "0A0000020001", true},    // repeated
        {{"any"}, "08080808FFFF", true},
    };
    for (const judge_case& c : cases) {
        allow_list list;
        for (const char* a : c.allow) ASSERT_TRUE(add_allowed(list, a));
        EXPECT_EQ(allows(list, node(c.sender)), c.answered) << c.sender;
    }
}

TEST(Allow, NodeTextForms) {
    EXPECT_EQ(menu_address({0, 0, 0, 0}, node("7f00000187e9")), "[00000000] [7F00000187E9]");
    EXPECT_EQ(menu_address({0, 0, 0x0C, 0x1A}, node("0000C0A84E21")), "[00000C1A] [0000C0A84E21]");
    EXPECT_EQ(endpoint_text(node("7F00000187E9")), "127.0.0.1:34793");
}

}  // namespace
}  // namespace agent
