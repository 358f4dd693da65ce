// A screen copy put together block by block: the blocks asked for in order and answered in any,
// the last one cut to the page, and a finished copy that is news only when something on it
// changed.
#include "watch/stations/screen_copy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace watch;

std::vector<std::uint8_t> block_of(std::uint8_t fill) { return std::vector<std::uint8_t>(512, fill); }

// Reads a whole page of `mode` whose block i is filled with the byte i; the offsets asked.
std::vector<std::uint16_t> read_page(screen_assembly& a, std::uint8_t mode, std::uint8_t column = 0) {
    std::vector<std::uint16_t> offsets;
    a.begin(mode);
    while (a.more_to_ask() && offsets.size() <= 100) {
        offsets.push_back(a.ask_next());
        if (a.add(offsets.back(), block_of(static_cast<std::uint8_t>(offsets.size() - 1)), column, 3)) return offsets;
    }
    return offsets;
}

TEST(ScreenCopy, BlocksGoInOrderAndTheLastIsCutToThePage) {
    screen_assembly a;
    const auto offsets = read_page(a, 0x03);
    EXPECT_EQ(offsets, (std::vector<std::uint16_t>{0, 512, 1024, 1536, 2048, 2560, 3072, 3584}));
    EXPECT_EQ(a.segment(), 0xB800);
    screen_copy shown;
    ASSERT_TRUE(a.finish(shown));
    ASSERT_EQ(shown.bytes.size(), 4000u);
    EXPECT_EQ(shown.bytes[511], 0);
    EXPECT_EQ(shown.bytes[512], 1);
    EXPECT_EQ(shown.bytes[3999], 7);  // 416 bytes of the eighth block
    EXPECT_EQ(shown.cursor_row, 3);
    EXPECT_FALSE(a.active());

    EXPECT_EQ(read_page(a, 0x12).size(), 75u);
    EXPECT_EQ(a.segment(), 0xA000);
}

// The blocks of a text page all asked for at once, answered backwards, one twice and one that
// was never asked for among them: the same page as in order.
TEST(ScreenCopy, BlocksAnsweredInAnyOrderGoWhereTheirOffsetsSay) {
    screen_assembly in_order, any_order;
    read_page(in_order, 0x03);
    screen_copy expected, shown;
    ASSERT_TRUE(in_order.finish(expected));
    any_order.begin(0x03);
    for (int i = 0; i < 7; ++i) any_order.ask_next();
    EXPECT_FALSE(any_order.add(3584, block_of(7), 0, 3)) << "not asked for yet";
    EXPECT_EQ(any_order.ask_next(), 3584);
    bool done = false;
    for (int i = 7; i >= 0; --i) {
        EXPECT_FALSE(done);
        done = any_order.add(static_cast<std::uint16_t>(i * 512), block_of(static_cast<std::uint8_t>(i)), 0, 3);
        if (i == 5) {
            EXPECT_FALSE(any_order.add(2560, block_of(99), 0, 3)) << "the same block again";
        }
    }
    EXPECT_TRUE(done);
    ASSERT_TRUE(any_order.finish(shown));
    EXPECT_EQ(shown.bytes, expected.bytes);
}

TEST(ScreenCopy, AFinishedCopyIsNewsOnlyWhenItDiffers) {
    screen_assembly a;
    screen_copy shown;
    read_page(a, 0x03);
    ASSERT_TRUE(a.finish(shown));
    const std::uint64_t first = shown.generation;
    read_page(a, 0x03);
    EXPECT_FALSE(a.finish(shown)) << "the same screen again";
    EXPECT_EQ(shown.generation, first);
    read_page(a, 0x03, 9);
    EXPECT_TRUE(a.finish(shown)) << "the cursor moved";
    read_page(a, 0x02);
    EXPECT_TRUE(a.finish(shown)) << "another mode, the same bytes";
    EXPECT_EQ(shown.mode, 0x02);
    EXPECT_GT(shown.generation, first + 1);
}

TEST(ScreenCopy, AnAbandonedCopyTakesNoMoreBlocks) {
    screen_assembly a;
    a.begin(0x03);
    a.add(a.ask_next(), block_of(1), 0, 0);
    const std::uint16_t next = a.ask_next();
    a.abandon();
    EXPECT_FALSE(a.active());
    EXPECT_FALSE(a.add(next, block_of(2), 0, 0));
    a.begin(0x13);  // not viewable: nothing to copy
    EXPECT_FALSE(a.active());
}

}  // namespace
