// The raw input stage: device attribute replies taken out, 8-bit Meta turned into Escape.
#include <gtest/gtest.h>

#include "term/input_filter.hpp"

namespace term {
namespace {

TEST(InputFilter, Cases) {
    struct {
        std::vector<std::string> reads;
        std::string decoder;
        std::vector<std::vector<int>> replies;
    } const cases[] = {
        {{"abc"}, "abc", {}},
        {{"\x1b[?62;4;22c"}, "", {{62, 4, 22}}},
        {{"x\x1b[?6cy"}, "xy", {{6}}},
        {{"\x1b[?62;", "4c", "z"}, "z", {{62, 4}}},
        {{"\x1b"}, "\x1b", {}},
        {{"\x1b["}, "\x1b[", {}},
        {{"\x1b[A\x1bOP"}, "\x1b[A\x1bOP", {}},
        {{"\x1b[?69;2$y"}, "\x1b[?69;2$y", {}},
        {{"\xe1"}, "\x1b" "a", {}},
        {{"\xc3\xa1\xe2\x96\x91"}, "\xc3\xa1\xe2\x96\x91", {}},
        {{"\xe1x"}, "\x1b" "ax", {}},
    };
    for (const auto& c : cases) {
        input_filter f;
        std::string decoder;
        std::vector<std::vector<int>> replies;
        for (const auto& r : c.reads) f.feed(r, decoder, replies);
        EXPECT_EQ(decoder, c.decoder) << c.reads[0];
        EXPECT_EQ(replies, c.replies) << c.reads[0];
    }
}

TEST(InputFilter, SixelAttribute) {
    EXPECT_TRUE(reports_sixel({62, 4, 22}));
    EXPECT_FALSE(reports_sixel({62, 22}));
    EXPECT_FALSE(reports_sixel({4}));  // the first number is the terminal's class
    EXPECT_FALSE(reports_sixel({6}));
}

}  // namespace
}  // namespace term
