// The page watched after keys: which blocks go to the console and when, and the held reply.
#include "agent/change_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t session = 7;

// What the watch handed over, in order: "block OFFSET" or "reply".
struct sent_log {
    std::vector<std::string> sent;
    change_watch::sender sender() {
        return {[this](std::uint32_t s, std::span<const std::uint8_t>, std::uint16_t segment, std::uint16_t offset) {
                    EXPECT_EQ(s, session);
                    EXPECT_EQ(segment, 0xB800);
                    sent.push_back("block " + std::to_string(offset));
                },
                [this](std::uint32_t s, std::span<const std::uint8_t>, std::span<const std::uint8_t> reply) {
                    EXPECT_EQ(s, session);
                    sent.push_back(reply.size() == 10 && reply[0] == 'K' ? "reply" : "other");
                }};
    }
    std::vector<std::string> take() { return std::exchange(sent, {}); }
};

class ChangeWatch : public testing::Test {
protected:
    void SetUp() override {
        pc::reset_headless();
        pc::set_mode(3);
    }
    void keys(pc::duration now) { watch.keys_coming(session, header, now); }
    std::vector<std::string> look(pc::duration now) {
        watch.changes(now, log.sender());
        return log.take();
    }
    static void write_cell(int column, int row, char c) {
        pc::poke(0xB800, static_cast<std::uint16_t>((row * 80 + column) * 2), static_cast<std::uint8_t>(c));
    }
    std::array<std::uint8_t, 30> header{};
    change_watch watch;
    sent_log log;
};

using strings = std::vector<std::string>;

TEST_F(ChangeWatch, OnlyTheBlocksThatChangedGoAndEachChangeOnce) {
    keys(0ms);
    EXPECT_EQ(look(1ms), strings{}) << "nothing changed yet";
    write_cell(0, 10, 'z');  // offset 1600: block 3
    write_cell(79, 24, 'y');  // offset 3998: block 7
    EXPECT_EQ(look(2ms), (strings{"block 1536", "block 3584"}));
    EXPECT_EQ(look(20ms), strings{}) << "what was sent is not sent again";
}

TEST_F(ChangeWatch, ACursorThatMovedAloneSendsTheBlockUnderIt) {
    keys(0ms);
    pc::set_cursor_position(5, 7);  // cell 565, offset 1130: block 2
    EXPECT_EQ(look(1ms), strings{"block 1024"});
    EXPECT_EQ(look(20ms), strings{});
}

TEST_F(ChangeWatch, LaterRoundsWaitTheirSpacingAndKeysLetTheNextGoAtOnce) {
    keys(0ms);
    write_cell(0, 0, 'a');
    EXPECT_EQ(look(1ms), strings{"block 0"});
    write_cell(1, 0, 'b');
    EXPECT_EQ(look(2ms), strings{}) << "within the spacing after a round";
    EXPECT_EQ(look(1ms + change_watch::spacing), strings{"block 0"});
    keys(10ms);
    write_cell(2, 0, 'c');
    EXPECT_EQ(look(10ms), strings{"block 0"}) << "the echo of new keys goes at once";
}

TEST_F(ChangeWatch, TheWatchEndsWithItsWindowOrAModeChange) {
    keys(0ms);
    write_cell(0, 0, 'a');
    EXPECT_EQ(look(change_watch::window), strings{}) << "the window is over";
    EXPECT_FALSE(watch.watching());

    keys(200ms);
    pc::set_mode(0x12);
    EXPECT_EQ(look(201ms), strings{}) << "the console's reads show a new mode";
    EXPECT_FALSE(watch.watching());
}

TEST_F(ChangeWatch, TheKeysReplyGoesRightAfterTheFirstChangesOrAloneAfterItsWait) {
    const std::vector<std::uint8_t> reply{'K', 3, 1, 0, 0, 0, 100, 0, 0, 0};
    EXPECT_FALSE(watch.hold_reply(session, reply, 0ms)) << "no watch: sent at once by the caller";

    keys(0ms);
    ASSERT_TRUE(watch.hold_reply(session, reply, 0ms));
    write_cell(0, 0, 'a');
    EXPECT_EQ(look(1ms), (strings{"block 0", "reply"}));

    keys(50ms);
    ASSERT_TRUE(watch.hold_reply(session, reply, 50ms));
    EXPECT_EQ(look(51ms), strings{}) << "no echo yet: the reply waits";
    EXPECT_EQ(look(50ms + change_watch::reply_wait), strings{"reply"});

    keys(300ms);
    ASSERT_TRUE(watch.hold_reply(session, reply, 300ms));
    pc::set_mode(0x12);
    EXPECT_EQ(look(301ms), strings{"reply"}) << "a watch that ends sends what it holds";
}

}  // namespace
}  // namespace agent
