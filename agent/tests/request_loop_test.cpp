// One burst of requests on the in-process test network: the screen is refreshed once for all
// the answers of a burst, and not at all for a burst of refusals; requests over a station's
// budget are held until it allows, one a station.
#include "agent/request_loop.hpp"

#include <gtest/gtest.h>

#include "agent/tests/wire_names.hpp"
#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"

namespace agent {
namespace {

using namespace test_names;

using namespace std::chrono_literals;
namespace pk = ipx::packet;

class counting_source final : public screen_source {
public:
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

std::vector<std::uint8_t> status_request(const ipx::node_address& to, const ipx::node_address& from) {
    std::vector<std::uint8_t> p(request_size, 0);
    pk::put16(p, pk::checksum, 0xFFFF);
    pk::put16(p, pk::length, request_size);
    p[pk::packet_type] = 4;
    pk::put_node(p, pk::destination_node, to);
    pk::put16(p, pk::destination_socket, agent_socket);
    pk::put_node(p, pk::source_node, from);
    pk::put16(p, pk::source_socket, console_socket);
    p[ipx::header_size] = command_status;
    p[ipx::header_size + 1] = request_marker;
    return p;
}

TEST(RequestLoop, TheScreenIsRefreshedOnceABurstAndOnlyForAnswers) {
    pc::headless_host& host = pc::reset_headless();
    pc::reset_interrupts();
    ipx::test_network net;
    const ipx::node_address agent_node = ipx::loopback_node(0x87E9), console = ipx::loopback_node(5000);
    const ipx::node_address outsider{10, 0, 0, 5, 0x13, 0x88};
    int replies = 0;
    net.add_peer(console, [&](const ipx::test_network::datagram&, ipx::test_network&) { ++replies; });
    std::string error;
    auto client = station::ipx_client::open(std::make_unique<ipx::driver>(net.endpoint(agent_node), ipx::network_number{}),
                                            station::agent_socket, error, station::agent_sizes);
    ASSERT_TRUE(client) << error;
    counting_source source;
    allow_list allow;
    request_loop loop(*client, source, allow);

    const struct {
        const char* what;
        int allowed, refused;
        int refreshes, answers;
    } bursts[] = {
        {"five answers", 5, 0, 1, 5},
        {"refusals only", 0, 40, 0, 0},
        {"refusals and one answer", 1, 40, 1, 1},
        {"nothing", 0, 0, 0, 0},
    };
    for (const auto& b : bursts) {
        SCOPED_TRACE(b.what);
        source.refreshes = 0;
        replies = 0;
        for (int i = 0; i < b.refused; ++i) net.send(outsider, agent_node, status_request(agent_node, outsider));
        for (int i = 0; i < b.allowed; ++i) net.send(console, agent_node, status_request(agent_node, console));
        host.advance(5ms);  // all of them arrive before the agent looks
        loop.serve_burst();
        host.advance(5ms);
        EXPECT_EQ(source.refreshes, b.refreshes);
        EXPECT_EQ(replies, b.answers);
    }
    EXPECT_EQ(loop.counted().refused, 80u);
}

// The agent and two stations asking it: one on the network (allowed) and one on loopback.
class OverTheBudget : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = &pc::reset_headless();
        pc::reset_interrupts();
        net_.add_peer(far_, [&](const ipx::test_network::datagram&, ipx::test_network&) { ++far_replies_; });
        net_.add_peer(near_, [&](const ipx::test_network::datagram&, ipx::test_network&) { ++near_replies_; });
        std::string error;
        station_ = station::ipx_client::open(
            std::make_unique<ipx::driver>(net_.endpoint(agent_node_), ipx::network_number{}), station::agent_socket,
            error, station::agent_sizes);
        ASSERT_TRUE(station_) << error;
        ASSERT_TRUE(add_allowed(allow_, "10.0.0.5"));
    }
    // Requests from `from` in batches the station's ring of received packets holds, each batch
    // delivered and judged before the next.
    void ask_at_once(request_loop& loop, const ipx::node_address& from, int requests) {
        for (int sent = 0; sent < requests; sent += 400) {
            for (int i = sent; i < std::min(requests, sent + 400); ++i)
                net_.send(from, agent_node_, status_request(agent_node_, from));
            host_->advance(600us);
            loop.serve_burst();
        }
    }

    pc::headless_host* host_ = nullptr;
    ipx::test_network net_;
    const ipx::node_address agent_node_ = ipx::loopback_node(0x87E9), near_ = ipx::loopback_node(5000);
    const ipx::node_address far_{10, 0, 0, 5, 0x13, 0x88};
    int far_replies_ = 0, near_replies_ = 0;
    std::unique_ptr<station::ipx_client> station_;
    counting_source source_;
    allow_list allow_;
};

TEST_F(OverTheBudget, TheFirstRequestOverIsHeldUntilTheBudgetAllowsAndTheRestAreRefused) {
    request_loop loop(*station_, source_, allow_, true);
    ask_at_once(loop, far_, 1200);
    const unsigned long at_once = loop.counted().answered;
    EXPECT_GE(at_once, static_cast<unsigned long>(answer_budget::burst));
    EXPECT_LT(at_once, static_cast<unsigned long>(answer_budget::burst) + 10) << "the burst and what refilled meanwhile";
    EXPECT_EQ(loop.counted().held, 1u);
    EXPECT_EQ(loop.counted().refused, 1200 - at_once - 1) << "asked again while one was held";
    host_->advance(10ms);
    loop.serve_burst();  // the held one is due
    host_->advance(10ms);
    EXPECT_EQ(loop.counted().answered, at_once + 1);
    EXPECT_EQ(far_replies_, static_cast<int>(at_once + 1));
}

TEST_F(OverTheBudget, AReaderThatWaitsForEachAnswerLosesNone) {
    request_loop loop(*station_, source_, allow_, true);
    net_.delay = 20us;  // a fast network: the reader asks far faster than the budget's rate
    constexpr int reads = 3000;  // the burst, and well past it
    for (int i = 0; i < reads; ++i) {
        const int before = far_replies_;
        net_.send(far_, agent_node_, status_request(agent_node_, far_));
        for (int turn = 0; turn < 100 && far_replies_ == before; ++turn) {
            host_->advance(25us);
            loop.serve_burst();
        }
        ASSERT_EQ(far_replies_, before + 1) << "read " << i;
    }
    EXPECT_EQ(loop.counted().refused, 0u);
    EXPECT_GT(loop.counted().held, 0u) << "past the burst, answers waited for the budget";
}

TEST_F(OverTheBudget, AnswersToLoopbackStayOnThisHostAndHaveNoBudgetInDirectMode) {
    request_loop direct(*station_, source_, allow_, true);
    ask_at_once(direct, near_, 2400);
    EXPECT_EQ(direct.counted().answered, 2400u);
    EXPECT_EQ(direct.counted().held + direct.counted().refused, 0u);
    // Through an IPXNET server a node is whatever the server named: the budget holds.
    request_loop through_server(*station_, source_, allow_, false);
    ask_at_once(through_server, near_, 2400);
    EXPECT_LT(through_server.counted().answered, 1100u);
    EXPECT_GT(through_server.counted().refused, 1300u);
}

}  // namespace
}  // namespace agent
