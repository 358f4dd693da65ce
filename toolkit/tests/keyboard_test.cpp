// The keyboard poll and cursor primitives, with the BIOS semantics callers rely on.
#include <gtest/gtest.h>

#include "pc/headless.hpp"
#include "pc/keyboard_bios.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/keyboard.hpp"

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        toolkit::reset_keyboard_state();
    }
    pc::headless_host* host = nullptr;
};

TEST_F(Keyboard, EmptyPollKeepsLastKey) {
    pc::push_key({0x48, 0});
    toolkit::tic();
    EXPECT_EQ(toolkit::kbkeypressed, 1);
    toolkit::tic();
    EXPECT_EQ(toolkit::kbkeypressed, 0);
    EXPECT_EQ(toolkit::kbscan, 0x48);
    EXPECT_EQ(toolkit::kbascii, 0);
}

TEST_F(Keyboard, TypedAheadKeysComeOutOnePerPollInOrder) {
    pc::push_key({0x2E, 'c'});
    pc::push_key({0x1C, 0x0D});
    toolkit::tic();
    EXPECT_EQ(toolkit::kbscan, 0x2E);
    EXPECT_EQ(toolkit::kbascii, 'c');
    EXPECT_EQ(pc::queued_keys(), 1);
    toolkit::tic();
    EXPECT_EQ(toolkit::kbscan, 0x1C);
    EXPECT_EQ(toolkit::kbascii, 0x0D);
}

TEST_F(Keyboard, ScriptedKeysArriveWhileTheProgramPolls) {
    host->script({0x01, 0x1B});
    int polls = 0;
    do {
        toolkit::tic();
        ++polls;
    } while (!toolkit::kbkeypressed);
    EXPECT_EQ(toolkit::kbscan, 0x01);
    EXPECT_EQ(polls, 1);
}

TEST_F(Keyboard, CursorShapes) {
    pc::set_cursor_position(10, 5);
    toolkit::cursor_off();
    EXPECT_TRUE(pc::cursor_hidden());
    toolkit::cursor_normal();
    EXPECT_FALSE(pc::cursor_hidden());
    EXPECT_EQ(pc::video.cursor_start, 6);
    EXPECT_EQ(pc::video.cursor_end, 7);
    EXPECT_EQ(pc::cursor_column(), 10);
    toolkit::cursor_block();
    EXPECT_EQ(pc::video.cursor_start, 0);
}

TEST_F(Keyboard, BioswriteRunOf160FromColumn1FillsTwoRows) {
    pc::set_cursor_position(0, 9);
    toolkit::bioswrite(0xCD, 160, 0x1E);
    EXPECT_EQ(pc::character_at(80, 10), 0xCD);
    EXPECT_EQ(pc::character_at(80, 11), 0xCD);
    EXPECT_EQ(pc::attribute_at(1, 11), 0x1E);
    EXPECT_EQ(pc::character_at(1, 12), ' ');
    EXPECT_EQ(pc::cursor_column(), 0);
    EXPECT_EQ(pc::cursor_row(), 9);
}

}  // namespace
