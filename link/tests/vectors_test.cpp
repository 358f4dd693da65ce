// The wire's byte vectors against the console's own link: the requests it sends are the file's
// byte for byte, and each reply the file gives is taken (the ping answered, the block read
// done) or refused (the wait goes on to its time-out) as the file says.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ipx/driver.hpp"
#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/request.hpp"
#include "pc/headless.hpp"
#include "tests/support/wire_vectors.hpp"

namespace {

using testsupport::wire_vector;
namespace pk = ipx::packet;

const ipx::node_address console_node{0x7F, 0, 0, 1, 0x9C, 0x40}, station_node{0x7F, 0, 0, 1, 0x87, 0xE9};

class LinkVectors : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        ipx::unload_resident();
        nodelink::reset();
        nodelink::reset_request_state();
        nodelink::ipxtimeout = 5;
        net = std::make_unique<ipx::test_network>();
        net->delay = std::chrono::microseconds(200);
        ipx::load_resident(std::make_unique<ipx::driver>(net->endpoint(console_node), ipx::network_number{}));
        ASSERT_EQ(nodelink::ipxdetect(), 0);
        nodelink::openspecifiedsocket(nodelink::console_socket);
        // The station answers every request with the reply chosen, from the node that reply names.
        net->add_peer(station_node, [this](const ipx::test_network::datagram& d, ipx::test_network& n) {
            sent.push_back(d.bytes);
            if (reply) n.send(pk::get_node(reply->bytes, pk::source_node), d.from, reply->bytes);
        });
        auto& target = nodelink::request_buffer2;
        target.fill(0);
        std::copy(station_node.begin(), station_node.end(), target.begin() + 4);
        std::copy(station_node.begin(), station_node.end(), target.begin() + 12);
        target[10] = 0x87;
        target[11] = 0xE9;
    }
    void TearDown() override {
        ipx::unload_resident();
        net.reset();
    }

    // Asks as the console does for `request` (status, block read or reboot); whether a reply was taken.
    bool ask(const wire_vector& request) {
        sent.clear();
        switch (request.bytes[station::header_size]) {
        case station::command_status:
            nodelink::ping1time();
            return nodelink::active_target == 1;
        case station::command_block_read:
            return nodelink::block_read(0xB800, 0x0200);
        default:
            nodelink::reboot_remote();  // nothing is awaited: let it arrive
            host->advance(std::chrono::milliseconds(5));
            return false;
        }
    }

    pc::headless_host* host = nullptr;
    std::unique_ptr<ipx::test_network> net;
    std::vector<std::vector<std::uint8_t>> sent;
    const wire_vector* reply = nullptr;
    const std::vector<wire_vector> vectors = testsupport::read_wire_vectors();
};

TEST_F(LinkVectors, TheConsoleSendsThePlainRequestsByteForByte) {
    for (const wire_vector& v : vectors) {
        if (!v.request || !v.sent) continue;
        ask(v);
        ASSERT_EQ(sent.size(), 1u) << v.name;
        EXPECT_EQ(testsupport::hex_of(sent[0]), testsupport::hex_of(v.bytes)) << v.name;
    }
}

TEST_F(LinkVectors, EachPlainReplyIsTakenOrRefusedAsTheFileSays) {
    for (const wire_vector& v : vectors) {
        if (v.request) continue;
        reply = &v;
        EXPECT_EQ(ask(testsupport::vector_named(vectors, v.to)), v.taken) << v.name << ": " << v.what;
    }
}

}  // namespace
