// The shapes of a viewer pass in every mode, against the scripted agent.
#include "link/remote_viewer.hpp"

#include "pc/conio.hpp"
#include "link/tests/agent_fixture.hpp"
#include "toolkit/keyboard.hpp"

namespace {

using link_test::AgentFixture;

class ViewerPass : public AgentFixture {
protected:
    // Offsets of the block reads of the last pass (status requests left out).
    std::vector<std::uint16_t> block_offsets(std::size_t from = 0) const {
        std::vector<std::uint16_t> out;
        for (std::size_t i = from; i < requests.size(); ++i)
            if (requests[i].command == '1') out.push_back(requests[i].offset);
        return out;
    }
    std::size_t blocks(std::size_t from = 0) const { return block_offsets(from).size(); }
};

TEST_F(ViewerPass, BlocksPerPassAndSegmentByMode) {
    struct Case { std::uint8_t mode; std::size_t blocks; std::uint16_t segment; std::uint16_t last_offset; } cases[] = {
        {0x00, 4, 0xB800, 0x0600}, {0x01, 4, 0xB800, 0x0600}, {0x03, 8, 0xB800, 0x0E00},
        {0x07, 8, 0xB000, 0x0E00}, {0x10, 55, 0xA000, 27648},  {0x11, 75, 0xA000, 37888},
        {0x12, 75, 0xA000, 37888},
    };
    for (const auto& c : cases) {
        SetUp();
        nodelink::ipxtimeout = 5;
        mode = c.mode;
        pc::set_mode(c.mode);  // already in the mode: nothing is switched
        nodelink::viewremote(c.mode);
        ASSERT_EQ(blocks(), c.blocks) << int(c.mode);
        EXPECT_EQ(requests.front().command, '3');
        EXPECT_EQ(requests.back().segment, c.segment);
        EXPECT_EQ(block_offsets().back(), c.last_offset);
        EXPECT_EQ(pc::peek(c.segment, 100), screen_byte(c.segment, 100)) << int(c.mode);
        TearDown();
    }
}

TEST_F(ViewerPass, TextPassInMode3CopiesAndFollowsTheCursor) {
    nodelink::ipxtimeout = 5;
    cursor_column = 79;
    cursor_row = 24;
    const auto changes = pc::video.mode_changes;
    nodelink::viewremote(3);
    EXPECT_EQ(pc::video.mode_changes, changes);  // no switch, no clearing
    EXPECT_EQ(pc::peek(0xB800, 3999), screen_byte(0xB800, 3999));
    EXPECT_EQ(pc::cursor_column(), 79);
    EXPECT_EQ(pc::cursor_row(), 24);
    EXPECT_TRUE(pc::cursor_hidden());  // cursor_request 0
    nodelink::cursor_request = 1;
    cursor_column = 0xFF;  // position 0: ignored, the cursor stays where the pass's window put it
    nodelink::viewremote(3);
    EXPECT_EQ(pc::cursor_column(), 0);
    EXPECT_EQ(pc::cursor_row(), 0);
    EXPECT_FALSE(pc::cursor_hidden());
}

TEST_F(ViewerPass, SwitchToMode7ReadsAndWritesMonochromeMemory) {
    nodelink::ipxtimeout = 5;
    mode = 7;
    nodelink::viewremote(7);
    EXPECT_EQ(pc::current_mode(), 7);
    EXPECT_EQ(pc::video.border, 6);
    EXPECT_EQ(requests.back().segment, 0xB000);
    EXPECT_EQ(pc::peek(0xB000, 10), screen_byte(0xB000, 10));
}

TEST_F(ViewerPass, FirstGraphicsPassAfterSwitchCopiesNothing) {
    nodelink::ipxtimeout = 5;
    mode = 0x12;
    nodelink::viewremote(0x12);
    EXPECT_EQ(pc::current_mode(), 0x12);
    EXPECT_EQ(blocks(), 1u);
    EXPECT_EQ(pc::peek(0xA000, 0), 0);  // cleared by the switch, nothing copied
    const std::size_t second = requests.size();
    nodelink::viewremote(0x12);
    EXPECT_EQ(blocks(second), 75u);
    EXPECT_EQ(pc::peek(0xA000, 38399), screen_byte(0xA000, 38399));
}

TEST_F(ViewerPass, RemoteLeavingGraphicsStopsAtFirstBlockThenTextIsCopied) {
    nodelink::ipxtimeout = 5;
    pc::set_mode(0x12);
    mode = 3;  // the remote went back to text
    nodelink::viewremote(0x12);
    EXPECT_EQ(blocks(), 1u);
    EXPECT_EQ(nodelink::remotevideomode, 3);
    nodelink::viewremote(nodelink::remotevideomode);
    EXPECT_EQ(pc::current_mode(), 3);
    EXPECT_EQ(pc::peek(0xB800, 7), screen_byte(0xB800, 7));
}

TEST_F(ViewerPass, UnsupportedModeSwitchesAndCopiesNothing) {
    nodelink::ipxtimeout = 5;
    mode = 0x13;
    nodelink::viewremote(0x13);
    EXPECT_EQ(pc::current_mode(), 0x13);
    EXPECT_EQ(blocks(), 0u);
}

TEST_F(ViewerPass, TimeOutAtThirdBlockKeepsTheRestFromThePreviousPass) {
    nodelink::ipxtimeout = 5;
    nodelink::viewremote(3);
    pass_marker = 1;
    fail_from_request = static_cast<int>(requests.size()) + 4;  // status, block 1, block 2 answered
    nodelink::viewremote(3);
    pass_marker = 0;
    EXPECT_EQ(pc::peek(0xB800, 600), static_cast<std::uint8_t>(screen_byte(0xB800, 600) + 1));
    EXPECT_EQ(pc::peek(0xB800, 1100), screen_byte(0xB800, 1100));  // third block: from the first pass
}

}  // namespace
