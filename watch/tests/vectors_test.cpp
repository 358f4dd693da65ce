// The wire's byte vectors against kestro-watch's poller on the in-process test network: its
// status request is the file's byte for byte, and each reply the file gives is taken (the
// station answering, the block read done) or refused (the wait runs out) as the file says.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"
#include "station/record.hpp"
#include "tests/support/wire_vectors.hpp"
#include "watch/stations/poller.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::wire_vector;
using watch::clock;
namespace pk = ipx::packet;

const ipx::node_address console_node{0x7F, 0, 0, 1, 0x9C, 0x40}, station_node{0x7F, 0, 0, 1, 0x87, 0xE9};

class PollerVectors : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        ipx::unload_resident();
        net = std::make_unique<ipx::test_network>();
        net->delay = 200us;
        // The station answers every request with the reply chosen, from the node that reply names.
        net->add_peer(station_node, [this](const ipx::test_network::datagram& d, ipx::test_network& n) {
            sent.push_back(d.bytes);
            if (reply) n.send(pk::get_node(reply->bytes, pk::source_node), d.from, reply->bytes);
        });
        std::string error;
        client = station::ipx_client::open(std::make_unique<ipx::driver>(net->endpoint(console_node), ipx::network_number{}),
                                           station::console_socket, error, station::console_sizes);
        ASSERT_TRUE(client) << error;
    }
    void TearDown() override {
        polls.reset();
        client.reset();
        net.reset();
    }

    clock::time_point now() const { return clock::time_point(std::chrono::duration_cast<clock::duration>(host->now())); }
    void run_for(clock::duration d) {
        const clock::time_point end = now() + d;
        while (now() < end) {
            polls->run(now());
            host->advance(1ms);
            client->take_received([&](std::span<const std::uint8_t> packet) { polls->take(packet, now()); });
        }
    }
    // A poller of the one station, asking it once an hour: only its first status request goes.
    void start() {
        sent.clear();
        watch::poll_settings once;
        once.interval = std::chrono::hours(1);
        polls = std::make_unique<watch::poller>(*client, std::vector<station::address>{{{}, station_node}}, once);
    }
    // Whether the reply chosen is taken as the answer to `request`.
    bool taken_as_answer_to(const wire_vector& request) {
        start();
        const station::request_fields f =
            station::decode_request(std::span<const std::uint8_t>(request.bytes).subspan(station::header_size).first<station::record_size>());
        if (f.command == station::command_status) {
            run_for(1500ms);
            return polls->status(0).state == watch::health::answering;
        }
        std::optional<bool> answered;
        polls->queue_request(0, {f.command, f.segment, f.offset, f.quantity, {}, {}}, 6 * watch::tick,
                             [&](std::span<const std::uint8_t> packet) { answered = !packet.empty(); });
        run_for(1500ms);
        return answered.value_or(false);
    }

    pc::headless_host* host = nullptr;
    std::unique_ptr<ipx::test_network> net;
    std::unique_ptr<station::ipx_client> client;
    std::unique_ptr<watch::poller> polls;
    std::vector<std::vector<std::uint8_t>> sent;
    const wire_vector* reply = nullptr;
    const std::vector<wire_vector> vectors = testsupport::read_wire_vectors();
};

TEST_F(PollerVectors, TheStatusRequestIsTheFilesByteForByte) {
    start();
    run_for(10ms);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(testsupport::hex_of(sent[0]), testsupport::hex_of(testsupport::vector_named(vectors, "status-request").bytes));
}

TEST_F(PollerVectors, EachPlainReplyIsTakenOrRefusedAsTheFileSays) {
    for (const wire_vector& v : vectors) {
        if (v.request) continue;
        reply = &v;
        EXPECT_EQ(taken_as_answer_to(testsupport::vector_named(vectors, v.to)), v.taken) << v.name << ": " << v.what;
    }
}

}  // namespace
