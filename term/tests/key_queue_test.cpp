// The key queue: keys into the BIOS buffer while it has room, the rest held in order, a flood
// bounded.
#include <gtest/gtest.h>

#include <vector>

#include "pc/headless.hpp"
#include "pc/keyboard_bios.hpp"
#include "term/key_queue.hpp"

namespace term {
namespace {

pc::key numbered(int i) { return {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}; }

class KeyQueue : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_headless();
        pc::clear_keys();
    }
};

TEST_F(KeyQueue, KeysBeyondTheBiosRoomWaitInOrder) {
    key_queue q;
    for (int i = 0; i < 20; ++i) q.take(numbered(i));
    EXPECT_EQ(pc::queued_keys(), key_queue::bios_room);
    EXPECT_EQ(q.held(), 20u - key_queue::bios_room);
    // The program reads two; a key typed now goes behind the held ones, not ahead of them.
    EXPECT_EQ(pc::read_key(), numbered(0));
    EXPECT_EQ(pc::read_key(), numbered(1));
    q.take(numbered(20));
    EXPECT_TRUE(q.pass_held());
    std::vector<pc::key> order;
    while (pc::queued_keys() > 0 || q.held() > 0) {
        order.push_back(pc::read_key());
        q.pass_held();
    }
    ASSERT_EQ(order.size(), 19u);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], numbered(i + 2)) << i;
    EXPECT_FALSE(q.pass_held()) << "nothing left to move";
}

TEST_F(KeyQueue, APasteOfThirtyThousandKeysReachesTheConsoleWholeAndInOrder) {
    key_queue q;
    constexpr int paste = 30000;
    for (int i = 0; i < paste; ++i) q.take(numbered(i));
    // The console reads a few keys at a time; the rest move up as it does.
    int next = 0;
    while (pc::queued_keys() > 0 || q.held() > 0) {
        for (int k = 0; k < 3 && pc::queued_keys() > 0; ++k) ASSERT_EQ(pc::read_key(), numbered(next++)) << next;
        q.pass_held();
    }
    EXPECT_EQ(next, paste);
}

TEST_F(KeyQueue, AFloodIsBounded) {
    key_queue q;
    const int flood = key_queue::bios_room + static_cast<int>(key_queue::held_limit) + 500;
    for (int i = 0; i < flood; ++i) q.take(numbered(i));
    EXPECT_EQ(pc::queued_keys(), key_queue::bios_room);
    EXPECT_EQ(q.held(), key_queue::held_limit);
    q.drop_held();
    EXPECT_EQ(q.held(), 0u);
}

}  // namespace
}  // namespace term
