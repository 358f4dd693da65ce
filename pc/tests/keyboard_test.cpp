// The BIOS keyboard buffer: what it holds.
#include <gtest/gtest.h>

#include "pc/headless.hpp"
#include "pc/keyboard_bios.hpp"

namespace {

class KeyboardBios : public ::testing::Test {
protected:
    void SetUp() override { pc::reset_headless(); }
};

TEST_F(KeyboardBios, FullQueueDropsKeys) {
    for (int i = 0; i < 20; ++i) pc::push_key({static_cast<std::uint8_t>(i + 1), 0});
    EXPECT_EQ(pc::queued_keys(), 15);
}

}  // namespace
