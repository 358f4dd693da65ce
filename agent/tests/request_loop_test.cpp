// One burst of requests on the in-process test network: the screen is refreshed once for all
// the answers of a burst, and not at all for a burst of refusals.
#include "agent/request_loop.hpp"

#include <gtest/gtest.h>

#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"

namespace agent {
namespace {

// The wire's names, as the station library gives them.
using station::agent_socket;
using station::block_size;
using station::command_block_read;
using station::command_reboot;
using station::command_status;
using station::console_socket;
using station::request_size;
constexpr std::uint8_t request_marker = station::plain_marker;
constexpr std::uint8_t reply_packet_type = station::packet_type;
namespace record = station::record_at;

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

}  // namespace
}  // namespace agent
