// The request handler as a function on bytes: what is answered, with what, and what is dropped.
#include "agent/request.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "agent/tests/wire_names.hpp"
#include "ipx/packet.hpp"

namespace agent {
namespace {

using namespace test_names;

namespace pk = ipx::packet;

const ipx::node_address console_node{0x7F, 0x00, 0x00, 0x01, 0x93, 0xB4};  // 127.0.0.1:37812
const ipx::node_address far_node{0x0A, 0x00, 0x00, 0x05, 0x87, 0xEA};      // 10.0.0.5:34794
const ipx::network_number console_net{0x00, 0x00, 0x0C, 0x1A};

struct request_fields {
    std::uint8_t command = command_status;
    std::uint16_t segment = 0, offset = 0, quantity = 0;
    ipx::node_address from = console_node;
    std::uint8_t marker = request_marker;
};

std::vector<std::uint8_t> make_request(const request_fields& f) {
    std::vector<std::uint8_t> p(request_size, 0);
    pk::put16(p, pk::checksum, 0xFFFF);
    pk::put16(p, pk::length, request_size);
    p[pk::packet_type] = 4;
    pk::put16(p, pk::destination_socket, agent_socket);
    pk::put_network(p, pk::source_network, console_net);
    pk::put_node(p, pk::source_node, f.from);
    pk::put16(p, pk::source_socket, console_socket);
    auto rec = std::span(p).subspan(ipx::header_size);
    rec[0] = f.command;
    rec[1] = f.marker;
    rec[2] = static_cast<std::uint8_t>(f.offset), rec[3] = static_cast<std::uint8_t>(f.offset >> 8);
    rec[4] = static_cast<std::uint8_t>(f.segment), rec[5] = static_cast<std::uint8_t>(f.segment >> 8);
    rec[6] = static_cast<std::uint8_t>(f.quantity), rec[7] = static_cast<std::uint8_t>(f.quantity >> 8);
    return p;
}

class Request : public ::testing::Test {
protected:
    void SetUp() override {
        memory = std::make_unique<std::array<std::uint8_t, pc::memory_size>>();
        // Each byte holds the low byte of its own linear address, so any block can be checked.
        for (std::uint32_t i = 0; i < pc::memory_size; ++i) (*memory)[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        (*memory)[0x449] = 0x03;  // mode
        (*memory)[0x450] = 79;    // cursor column
        (*memory)[0x451] = 24;    // cursor row
    }
    outcome ask(const std::vector<std::uint8_t>& request) {
        return answer(request, memory_view(*memory), allow, reply);
    }
    std::uint8_t expected_byte(std::uint32_t linear) const { return (*memory)[linear % pc::memory_size]; }

    std::unique_ptr<std::array<std::uint8_t, pc::memory_size>> memory;
    allow_list allow;
    std::array<std::uint8_t, largest_reply> reply{};
};

TEST_F(Request, StatusRequestIsAnsweredWithModeAndCursor) {
    const outcome o = ask(make_request({}));
    ASSERT_EQ(o.what, verdict::answered);
    ASSERT_EQ(o.reply_size, request_size);
    EXPECT_EQ(pk::get16(reply, pk::length), request_size);
    EXPECT_EQ(reply[pk::packet_type], reply_packet_type);
    EXPECT_EQ(pk::get_node(reply, pk::destination_node), console_node);
    EXPECT_TRUE(std::equal(console_net.begin(), console_net.end(), reply.begin() + pk::destination_network));
    EXPECT_EQ(pk::get16(reply, pk::destination_socket), console_socket);
    EXPECT_EQ(pk::get16(reply, pk::source_socket), agent_socket);
    EXPECT_EQ(reply[ipx::header_size + record::mode], 0x03);
    EXPECT_EQ(reply[ipx::header_size + record::cursor_column], 79);
    EXPECT_EQ(reply[ipx::header_size + record::cursor_row], 24);
}

TEST_F(Request, BlockReadsReturnTheMemoryAskedForWrappingAtOneMebibyte) {
    struct block_case {
        std::uint16_t segment, offset;
    };
    for (const block_case c : {block_case{0xB800, 0x0000}, {0xB800, 0x0E00}, {0xB000, 0x0200}, {0xA000, 0x9400},
                               {0xFFFF, 0xFFF0}, {0xFFFF, 0x0000}, {0x0000, 0xFF00}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.segment << ":" << c.offset);
        const outcome o = ask(make_request({command_block_read, c.segment, c.offset, block_size}));
        ASSERT_EQ(o.what, verdict::answered);
        ASSERT_EQ(o.reply_size, largest_reply);
        EXPECT_EQ(pk::get16(reply, pk::length), largest_reply);
        EXPECT_EQ(reply[ipx::header_size + record::mode], 0x03);
        EXPECT_EQ(reply[ipx::header_size + record::cursor_column], 79);
        const std::uint32_t start = (std::uint32_t{c.segment} << 4) + c.offset;
        for (std::uint32_t i = 0; i < block_size; ++i)
            ASSERT_EQ(reply[request_size + i], expected_byte(start + i)) << "byte " << i;
    }
}

TEST_F(Request, RebootRequestIsReportedAndNotAnswered) {
    const outcome o = ask(make_request({command_reboot}));
    EXPECT_EQ(o.what, verdict::reboot_ignored);
    EXPECT_EQ(o.reply_size, 0u);
}

TEST_F(Request, MalformedRequestsAreDropped) {
    struct bad_case {
        const char* what;
        std::vector<std::uint8_t> packet;
    };
    std::vector<bad_case> cases;
    cases.push_back({"empty", {}});
    auto short_one = make_request({});
    short_one.resize(39);
    pk::put16(short_one, pk::length, 39);
    cases.push_back({"short of a record", short_one});
    auto lying = make_request({});
    pk::put16(lying, pk::length, 80);
    cases.push_back({"length field lies", lying});
    auto oversized = make_request({});
    oversized.resize(station::largest_plain_request + 1);
    pk::put16(oversized, pk::length, static_cast<std::uint16_t>(oversized.size()));
    cases.push_back({"oversized", oversized});
    cases.push_back({"no A marker", make_request({.marker = 'B'})});
    cases.push_back({"unknown command", make_request({.command = '2'})});
    cases.push_back({"block of 256", make_request({command_block_read, 0xB800, 0, 256})});
    cases.push_back({"block of 0", make_request({command_block_read, 0xB800, 0, 0})});
    cases.push_back({"block of 1024", make_request({command_block_read, 0xB800, 0, 1024})});
    auto wrong_socket = make_request({});
    pk::put16(wrong_socket, pk::destination_socket, 0x4000);
    cases.push_back({"other socket", wrong_socket});
    cases.push_back({"from a broadcast node", make_request({.from = ipx::broadcast_node})});
    cases.push_back({"from port 0", make_request({.from = {0x7F, 0, 0, 1, 0, 0}})});
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome o = ask(c.packet);
        EXPECT_EQ(o.what, verdict::malformed);
        EXPECT_EQ(o.reply_size, 0u);
    }
}

TEST_F(Request, TrailingBytesWithinTheLimitAreTolerated) {
    auto padded = make_request({});
    padded.resize(station::largest_plain_request);
    pk::put16(padded, pk::length, station::largest_plain_request);
    EXPECT_EQ(ask(padded).what, verdict::answered);
}

TEST_F(Request, PortsWithAZeroByteAreOrdinaryPorts) {
    for (const ipx::node_address from : {ipx::node_address{0x7F, 0, 0, 1, 0x00, 0xE9}, ipx::node_address{0x7F, 0, 0, 1, 0x87, 0x00}}) {
        EXPECT_EQ(ask(make_request({.from = from})).what, verdict::answered);
    }
}

TEST_F(Request, OnlyAllowedStationsAreAnswered) {
    EXPECT_EQ(ask(make_request({.from = far_node})).what, verdict::denied);
    EXPECT_EQ(ask(make_request({.command = command_reboot, .from = far_node})).what, verdict::denied);
    ASSERT_TRUE(add_allowed(allow, "10.0.0.5"));
    const outcome o = ask(make_request({.from = far_node}));
    ASSERT_EQ(o.what, verdict::answered);
    EXPECT_EQ(pk::get_node(reply, pk::destination_node), far_node);
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

TEST(AnswerBudget, EachStationGetsItsBurstThenTheSteadyRateAndNoMore) {
    using namespace std::chrono_literals;
    answer_budget budget;
    const ipx::network_number net{};
    const ipx::node_address greedy{0x7F, 0, 0, 1, 0x10, 0x00}, other{0x7F, 0, 0, 1, 0x10, 0x01};
    int answered = 0;
    for (int i = 0; i < 2000; ++i) answered += budget.spend(net, greedy, pc::duration{});
    EXPECT_EQ(answered, static_cast<int>(answer_budget::burst)) << "all at once: the burst";
    EXPECT_TRUE(budget.spend(net, other, pc::duration{})) << "another station has its own budget";
    const auto one_answer = std::chrono::duration_cast<pc::duration>(std::chrono::duration<double>(1 / answer_budget::per_second));
    EXPECT_FALSE(budget.spend(net, greedy, one_answer / 2)) << "half an answer's worth of time";
    EXPECT_TRUE(budget.spend(net, greedy, one_answer));
    EXPECT_FALSE(budget.spend(net, greedy, one_answer));
    // A second later the steady rate has come back, but never more than one burst.
    answered = 0;
    for (int i = 0; i < 2000; ++i) answered += budget.spend(net, greedy, 10s);
    EXPECT_EQ(answered, static_cast<int>(answer_budget::burst));
}

TEST(AnswerBudget, ARequestOverTheBudgetIsRefusedAsOverRate) {
    answer_budget budget;
    allow_list allow;
    const auto request = make_request({});
    for (int i = 0; i < static_cast<int>(answer_budget::burst); ++i)
        ASSERT_EQ(decide(request, {allow, budget, pc::duration{}}).what, verdict::answered);
    const outcome o = decide(request, {allow, budget, pc::duration{}});
    EXPECT_EQ(o.what, verdict::over_rate);
    EXPECT_EQ(o.why, refusal::over_rate);
    // Refusals for other reasons spend nothing.
    answer_budget fresh;
    for (int i = 0; i < 1000; ++i) decide(make_request({.from = far_node}), {allow, fresh, pc::duration{}});
    EXPECT_EQ(decide(make_request({.from = far_node}), {allow, fresh, pc::duration{}}).why, refusal::not_allowed);
    EXPECT_EQ(decide(make_request({.from = ipx::broadcast_node}), {allow, fresh, pc::duration{}}).why,
              refusal::unanswerable_source);
}

}  // namespace
}  // namespace agent
