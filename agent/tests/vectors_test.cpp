// The wire's byte vectors against kestro-agent's own request handling, on the in-process test
// network: each request answered with exactly the reply the file gives, or dropped.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "agent/request_loop.hpp"
#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"
#include "pc/memory.hpp"
#include "tests/support/wire_vectors.hpp"

namespace agent {
namespace {

using namespace std::chrono_literals;
using testsupport::wire_vector;
namespace pk = ipx::packet;

const ipx::node_address station_node{0x7F, 0, 0, 1, 0x87, 0xE9}, console_node{0x7F, 0, 0, 1, 0x9C, 0x40};

// The vectors' station screen (mode 03h, the cursor at column 5, row 2, the block at
// B800h:0200h), put in place before every answer; keys typed are all taken.
class vector_screen final : public screen_source {
public:
    void refresh() override {
        pc::poke(pc::bios_data_segment, pc::bda_video_mode, 0x03);
        pc::poke(pc::bios_data_segment, pc::bda_cursor, 5);
        pc::poke(pc::bios_data_segment, pc::bda_cursor + 1, 2);
        for (std::uint16_t i = 0; i < 512; ++i) pc::poke(0xB800, static_cast<std::uint16_t>(0x0200 + i), static_cast<std::uint8_t>(i));
    }
    std::size_t type_keys(std::span<const station::key_press> keys) override { return keys.size(); }
    std::optional<std::string> keys_unavailable() const override { return std::nullopt; }
};

class Vectors : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_interrupts();
        net.add_peer(console_node, [this](const ipx::test_network::datagram& d, ipx::test_network&) { replies.push_back(d.bytes); });
        std::string error;
        client = station::ipx_client::open(std::make_unique<ipx::driver>(net.endpoint(station_node), ipx::network_number{}),
                                           station::agent_socket, error, station::agent_sizes);
        ASSERT_TRUE(client) << error;
        screen.refresh();  // a refusal reports the screen as it is, without bringing it up to date
    }
    // What the agent sends back for `request` (sent from the node its header names).
    std::vector<std::vector<std::uint8_t>> answers_to(request_loop& loop, const wire_vector& request) {
        replies.clear();
        net.send(pk::get_node(request.bytes, pk::source_node), station_node, request.bytes);
        host.advance(5ms);
        loop.serve_burst();
        host.advance(5ms);
        return replies;
    }
    pc::headless_host& host = pc::reset_headless();
    ipx::test_network net;
    std::unique_ptr<station::ipx_client> client;
    std::vector<std::vector<std::uint8_t>> replies;
    vector_screen screen;
    allow_list allow;
    const std::vector<wire_vector> vectors = testsupport::read_wire_vectors();
};

TEST_F(Vectors, EachRequestIsAnsweredWithTheFilesReplyOrDropped) {
    request_loop loop(*client, screen, allow);
    for (const wire_vector& v : vectors) {
        if (!v.request) continue;
        const auto got = answers_to(loop, v);
        if (v.answer == "none") {
            EXPECT_TRUE(got.empty()) << v.name << ": " << v.what;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << v.name;
        EXPECT_EQ(testsupport::hex_of(got[0]), testsupport::hex_of(testsupport::vector_named(vectors, v.answer).bytes))
            << v.name;
    }
}

}  // namespace
}  // namespace agent
