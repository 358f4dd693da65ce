// The request protocol byte by byte and its time limits, on the test network's virtual clock.
#include "link/request.hpp"

#include "link/tests/agent_fixture.hpp"

namespace {

using link_test::AgentFixture;

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint8_t>& datagram, std::size_t from, std::size_t n) {
    return {datagram.begin() + from, datagram.begin() + from + n};
}

TEST_F(AgentFixture, BlockReadRequestOnTheWire) {
    nodelink::request_buffer2[10] = 0x12;  // whatever the record says, requests go to 87E9h
    nodelink::request_buffer2[11] = 0x34;
    nodelink::ipxtimeout = 5;
    ASSERT_TRUE(nodelink::block_read(0xB800, 0x0200));
    ASSERT_FALSE(net->sent.empty());
    const auto& out = net->sent.front().bytes;
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(bytes_of(out, 30, 10), (std::vector<std::uint8_t>{0x31, 0x41, 0x00, 0x02, 0x00, 0xB8, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(bytes_of(out, 0, 6), (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 40, 0x00, 0x04}));
    EXPECT_EQ(bytes_of(out, 6, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(out, 10, 6), std::vector<std::uint8_t>(link_test::agent_node.begin(), link_test::agent_node.end()));
    EXPECT_EQ(bytes_of(out, 16, 2), (std::vector<std::uint8_t>{0x87, 0xE9}));
    EXPECT_EQ(bytes_of(out, 28, 2), (std::vector<std::uint8_t>{0x87, 0xEA}));
    EXPECT_EQ(nodelink::incoming_data[5], screen_byte(0xB800, 0x0205));
}

TEST_F(AgentFixture, StatusRequestOnTheWireAndAnswerAtFirstPoll) {
    mode = 0x12;
    const std::uint16_t ticks = nodelink::ping1time();
    EXPECT_EQ(bytes_of(net->sent.front().bytes, 30, 10), (std::vector<std::uint8_t>{0x33, 0x41, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(nodelink::active_target, 1);
    EXPECT_EQ(nodelink::bad_target, 1);
    EXPECT_EQ(nodelink::remotevideomode, 0x12);
}

TEST_F(AgentFixture, PingTimeLimits) {
    struct Case { std::uint32_t answer_after; bool silent; bool answered; } cases[] = {
        {3, false, true}, {17, false, true}, {18, false, true}, {19, false, false}, {0, true, false},
    };
    for (const auto& c : cases) {
        SetUp();
        nodelink::remotevideomode = 0x07;
        mode = 0x03;
        answer_after_ticks = c.answer_after;
        silent = c.silent;
        const std::uint16_t ticks = nodelink::ping1time();
        EXPECT_EQ(nodelink::active_target, c.answered ? 1 : 0) << c.answer_after;
        EXPECT_EQ(nodelink::bad_target, 1);
        if (c.answered) {
            EXPECT_GE(ticks, c.answer_after) << c.answer_after;
            EXPECT_LE(ticks, c.answer_after + 1) << c.answer_after;
            EXPECT_EQ(nodelink::remotevideomode, 0x03);
        } else {
            EXPECT_EQ(ticks, 0);
            EXPECT_EQ(nodelink::remotevideomode, 0x07);  // unchanged
            EXPECT_EQ(nodelink::ipx_ecb_listen.completioncode, 0xFC);  // cancelled
            EXPECT_EQ(nodelink::inuseflag(nodelink::ipx_ecb_listen), 0);
        }
        TearDown();
    }
}

TEST_F(AgentFixture, BlockReadAcceptedWithinTimeoutCancelledAfter) {
    struct Case { std::uint32_t answer_after; bool accepted; } cases[] = {{1, true}, {5, true}, {6, false}, {9, false}};
    for (const auto& c : cases) {
        SetUp();
        nodelink::ipxtimeout = 5;
        answer_after_ticks = c.answer_after;
        answer_late = std::chrono::milliseconds(c.accepted ? 0 : 1);
        EXPECT_EQ(nodelink::block_read(0xB800, 0), c.accepted) << c.answer_after;
        if (!c.accepted) {
            EXPECT_EQ(nodelink::ipx_ecb_listen.completioncode, 0xFC);
            EXPECT_EQ(nodelink::elapsedtime, 6);
        }
        TearDown();
    }
}

TEST_F(AgentFixture, ForgedReplyFromAnotherNodeIsIgnored) {
    // A station asked before, whose answer comes late, answers while the console waits for
    // another: the driver lets the packet through (its sender was asked), so it is the console's
    // check of the sender that keeps it out. The wait goes on for the real reply.
    net->add_peer(link_test::other_node, [](const ipx::test_network::datagram&, ipx::test_network&) {});
    nodelink::ipxtimeout = 5;
    aim_at(link_test::other_node);
    ASSERT_FALSE(nodelink::block_read(0xB800, 0)) << "the other station stays silent";
    aim_at(link_test::agent_node);
    answer_after_ticks = 2;
    std::vector<std::uint8_t> forged(552, 0x66);
    forged[2] = 0x02;
    forged[3] = 0x28;
    forged[16] = 0x87;  // to the console socket, where the reply is awaited
    forged[17] = 0xEA;
    forged[30] = '1';
    forged[31] = 0x13;
    const auto at = pc::tick_time(pc::ticks() + 1);
    pc::call_at(at, [&] { net->send(link_test::other_node, link_test::console_node, forged); });
    ASSERT_TRUE(nodelink::block_read(0xB800, 0));
    EXPECT_EQ(nodelink::ipxcommand_listen.command[1], 3);
    EXPECT_EQ(nodelink::incoming_data[1], screen_byte(0xB800, 1));
    EXPECT_EQ(requests.size(), 1u) << "one request to the agent, answered once";
}

TEST_F(AgentFixture, ShortRepliesAreNotTakenAsAnswers) {
    // A reply that stops inside its record, or carries fewer than 512 data bytes.
    for (std::size_t length : {35u, 300u}) {
        SetUp();
        silent = true;
        std::vector<std::uint8_t> reply(length, 0x55);
        reply[2] = static_cast<std::uint8_t>(length >> 8);
        reply[3] = static_cast<std::uint8_t>(length);
        reply[16] = 0x87;  // to the console socket: the driver hands it over, the console judges it
        reply[17] = 0xEA;
        std::copy(link_test::agent_node.begin(), link_test::agent_node.end(), reply.begin() + 22);
        pc::call_at(pc::tick_time(1), [&] { net->send(link_test::agent_node, link_test::console_node, reply); });
        nodelink::ipxtimeout = 5;
        EXPECT_FALSE(nodelink::block_read(0xB800, 0)) << length;
        TearDown();
    }
}

TEST_F(AgentFixture, ReplyFromTheRightNodeOnAnotherNetworkIsNotTheAnswer) {
    // The menu names network 0000000A; the reply comes from this network (00000000), so the node
    // matches but the station is another one. Only network 00000000 in the menu means "this one".
    aim_at(link_test::agent_node);
    nodelink::request_buffer2[3] = 0x0A;
    nodelink::ipxtimeout = 5;
    EXPECT_FALSE(nodelink::block_read(0xB800, 0));
    aim_at(link_test::agent_node);
    EXPECT_TRUE(nodelink::block_read(0xB800, 0));
}

TEST_F(AgentFixture, RebootRequestSendsCodeZeroAndPostsNoListen) {
    silent = true;
    EXPECT_EQ(nodelink::reboot_remote(), 0);
    host->advance(std::chrono::milliseconds(5));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, '0');
    EXPECT_EQ(nodelink::inuseflag(nodelink::ipx_ecb_listen), 0);
}

}  // namespace
