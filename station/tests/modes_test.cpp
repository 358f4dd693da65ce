// The viewable modes: the console's words for each, and the page a copy reads in blocks.
#include "station/modes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace station;

TEST(Modes, EachViewableModeHasItsWordsAndItsPage) {
    struct Case {
        std::uint8_t mode;
        const char* words;
        std::uint16_t segment;
        std::size_t bytes, blocks;
    } cases[] = {
        {0x00, "40x25 Text - B/W", 0xB800, 2000, 4},
        {0x01, "40x25 Text - 16 Color", 0xB800, 2000, 4},
        {0x02, "80x25 Text - B/W", 0xB800, 4000, 8},
        {0x03, "80x25 Text - 16 Color", 0xB800, 4000, 8},
        {0x07, "80x25 Text - Monochrome", 0xB000, 4000, 8},
        {0x10, "640x350 Graphics - 16 -> 2 Color", 0xA000, 28000, 55},
        {0x11, "640x480 Graphics - 2 Color", 0xA000, 38400, 75},
        {0x12, "640x480 Graphics - 16 -> 2 Color", 0xA000, 38400, 75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mode_words(c.mode), c.words);
        const auto page = page_for(c.mode);
        ASSERT_TRUE(page) << int(c.mode);
        EXPECT_EQ(page->segment, c.segment) << int(c.mode);
        EXPECT_EQ(page->bytes, c.bytes) << int(c.mode);
        EXPECT_EQ(page->blocks(), c.blocks) << int(c.mode);
        // The last block starts inside the page and reaches its end.
        const std::size_t last = page->block_offset(page->blocks() - 1);
        EXPECT_LT(last, c.bytes);
        EXPECT_GE(last + block_size, c.bytes);
    }
}

TEST(Modes, AnyOtherModeCannotBeShown) {
    for (int mode : {0x04, 0x05, 0x06, 0x08, 0x0D, 0x0E, 0x0F, 0x13, 0x6A, 0xFF}) {
        EXPECT_FALSE(page_for(static_cast<std::uint8_t>(mode))) << mode;
        EXPECT_EQ(mode_words(static_cast<std::uint8_t>(mode)), "not viewable") << mode;
    }
}

}  // namespace
