// The driver's IPX functions on the in-process test network: socket table, ECB life cycle,
// completion codes, delivery into fragments, bad datagrams, echo, local target and marker.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "ipx/driver.hpp"
#include "ipx/tests/ecb_helpers.hpp"
#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "ipx/transport.hpp"
#include "pc/clock.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"

namespace {

using namespace std::chrono_literals;
using ipx_test::make_ecb;
using ipx_test::make_packet;
namespace pk = ipx::packet;

constexpr std::uint16_t console_wire = 0x87EA, agent_wire = 0x87E9;
const ipx::node_address station_node = ipx::loopback_node(1000);
const ipx::node_address peer_node = ipx::loopback_node(2000);
const ipx::network_number station_network{0x00, 0x00, 0x0C, 0x1A};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipx::unload_resident();
        host = &pc::reset_headless();
        net.delay = 2ms;
        station = std::make_unique<ipx::driver>(net.endpoint(station_node), station_network);
    }
    std::uint16_t open(std::uint16_t wire) {
        std::uint16_t held = ipx::held_socket(wire);
        EXPECT_EQ(station->open_socket(held), ipx::cc_success);
        return held;
    }
    // A datagram from the peer, as the network carries it.
    void from_peer(std::span<const std::uint8_t> bytes) { net.send(peer_node, station_node, bytes); }
    void pass(pc::duration d) { host->advance(d); }

    pc::headless_host* host = nullptr;
    ipx::test_network net;
    ipx_test::arena mem;
    std::unique_ptr<ipx::driver> station;
};

TEST_F(DriverTest, SocketTableGivesTheUsualCompletionCodes) {
    std::uint16_t console = ipx::held_socket(console_wire);
    EXPECT_EQ(station->open_socket(console), ipx::cc_success);
    EXPECT_EQ(station->open_socket(console), ipx::cc_socket_already_open);

    std::uint16_t dynamic = 0;
    EXPECT_EQ(station->open_socket(dynamic), ipx::cc_success);
    const std::uint16_t wire = ipx::held_socket(dynamic);
    EXPECT_GE(wire, 0x4000);
    EXPECT_LE(wire, 0x7FFF);

    for (std::uint16_t s = 0x5000; s < 0x5000 + 18; ++s) {
        std::uint16_t held = ipx::held_socket(s);
        EXPECT_EQ(station->open_socket(held), ipx::cc_success);
    }
    std::uint16_t one_more = ipx::held_socket(0x6000);
    EXPECT_EQ(station->open_socket(one_more), ipx::cc_socket_table_full);
    station->close_socket(console);
    EXPECT_EQ(station->open_socket(one_more), ipx::cc_success);
}

TEST_F(DriverTest, ListenOnAClosedSocketFailsAtOnce) {
    auto e = make_ecb(mem, ipx::held_socket(console_wire), {30, 10, 512});
    e.record->inuseflag = 0x55;
    EXPECT_EQ(station->listen_for_packet(e.far), ipx::cc_failed);
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_failed);
}

TEST_F(DriverTest, ListenCompletesWithThePacketFilledInOrder) {
    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30, 10, 512});
    EXPECT_EQ(station->listen_for_packet(e.far), ipx::cc_success);
    EXPECT_EQ(e.inuse(), ipx::inuse_listening);

    std::vector<std::uint8_t> data(10 + 512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // The header claims another sender; the driver says who really sent it.
    const ipx::node_address liar{1, 2, 3, 4, 5, 6};
    from_peer(make_packet(station_node, console_wire, liar, agent_wire, data));

    pass(1ms);
    EXPECT_EQ(e.inuse(), ipx::inuse_listening) << "not before the network's delay";
    pass(1ms);
    ASSERT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_success);
    EXPECT_EQ(e.record->immediateaddress, peer_node);
    const auto header = e.fragments[0];
    EXPECT_EQ(pk::get_node(header, pk::source_node), peer_node);
    EXPECT_TRUE(std::equal(station_network.begin(), station_network.end(), header.begin() + pk::source_network));
    EXPECT_EQ(pk::get16(header, pk::source_socket), agent_wire);
    EXPECT_EQ(pk::get16(header, pk::length), 30 + 522);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 10, e.fragments[1].begin()));
    EXPECT_TRUE(std::equal(data.begin() + 10, data.end(), e.fragments[2].begin()));
}

TEST_F(DriverTest, PacketLongerThanTheFragmentsCompletesFD) {
    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30, 10, 5});
    auto guard = mem.bytes(16, 0xEE);
    station->listen_for_packet(e.far);
    std::vector<std::uint8_t> data(30, 0x11);
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire, data));
    pass(5ms);
    ASSERT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_malformed);
    EXPECT_EQ(e.fragments[2][4], 0x11);
    EXPECT_TRUE(std::all_of(guard.begin(), guard.end(), [](auto b) { return b == 0xEE; }));
}

TEST_F(DriverTest, ShortPacketLeavesWhatItDoesNotReach) {
    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30, 10, 512});
    station->listen_for_packet(e.far);
    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xA1, 0xA2, 0xA3};
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire, data));
    pass(5ms);
    ASSERT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_success);
    EXPECT_EQ(e.fragments[2][2], 0xA3);
    EXPECT_TRUE(std::all_of(e.fragments[2].begin() + 3, e.fragments[2].end(), [](auto b) { return b == 0xEE; }));
}

TEST_F(DriverTest, CancelTakesTheListenBack) {
    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30, 10, 512});
    station->listen_for_packet(e.far);
    EXPECT_EQ(station->cancel_event(e.far), ipx::cc_success);
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_cancelled);
    EXPECT_EQ(station->cancel_event(e.far), ipx::cc_failed) << "no longer in use";

    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire));
    pass(5ms);
    EXPECT_EQ(e.completion(), ipx::cc_cancelled) << "a cancelled listen takes nothing";
    EXPECT_EQ(e.fragments[0][0], 0xEE);
}

TEST_F(DriverTest, ClosingASocketCancelsItsListens) {
    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30});
    station->listen_for_packet(e.far);
    station->close_socket(socket);
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_cancelled);
}

TEST_F(DriverTest, PacketThatCameBeforeTheListenIsDropped) {
    const std::uint16_t socket = open(console_wire);
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire, std::vector<std::uint8_t>{0x42}));
    pass(5ms);
    auto e = make_ecb(mem, socket, {30, 10});
    station->listen_for_packet(e.far);
    pass(50ms);
    EXPECT_EQ(e.inuse(), ipx::inuse_listening);
}

TEST_F(DriverTest, BadDatagramsAreDropped) {
    const std::uint16_t socket = open(console_wire);
    std::uint16_t echo = ipx::held_socket(pk::echo_socket_wire);
    station->open_socket(echo);
    auto e = make_ecb(mem, socket, {30, 10, 512});
    auto on_echo = make_ecb(mem, echo, {30});
    station->listen_for_packet(e.far);
    station->listen_for_packet(on_echo.far);

    const auto good = make_packet(station_node, console_wire, peer_node, agent_wire, std::vector<std::uint8_t>(10, 1));
    auto length_says_more = good;
    pk::put16(length_says_more, pk::length, static_cast<std::uint16_t>(good.size() + 1));
    auto length_says_less = good;
    pk::put16(length_says_less, pk::length, static_cast<std::uint16_t>(good.size() - 1));
    auto length_below_header = good;
    length_below_header.resize(30);
    pk::put16(length_below_header, pk::length, 20);
    // Its length field agrees and its socket bytes name the open socket: only its size is wrong.
    std::vector<std::uint8_t> short_but_consistent(good.begin(), good.begin() + 20);
    pk::put16(short_but_consistent, pk::length, 20);
    auto closed_socket = make_packet(station_node, 0x4444, peer_node, agent_wire);
    auto driver_socket = make_packet(station_node, pk::echo_socket_wire, peer_node, agent_wire);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 29)},
        {"length says more", length_says_more},
        {"length says less", length_says_less},
        {"length below a header", length_below_header},
        {"shorter than a header, length agreeing", short_but_consistent},
        {"for a closed socket", closed_socket},
        {"for the driver's own socket", driver_socket},
    };
    for (const auto& c : cases) {
        from_peer(c.bytes);
        pass(5ms);
        EXPECT_EQ(e.inuse(), ipx::inuse_listening) << c.what;
        EXPECT_EQ(on_echo.inuse(), ipx::inuse_listening) << c.what;
    }
    from_peer(good);
    pass(5ms);
    EXPECT_EQ(e.inuse(), 0) << "the listen still works";
}

TEST_F(DriverTest, SendFillsTheHeaderAndHoldsTheEcbWhileSending) {
    // A transport that looks at the ECB while the packet goes out.
    struct watching_transport : ipx::transport {
        std::function<void()> on_send;
        std::vector<std::vector<std::uint8_t>> out;
        ipx::node_address node() const override { return station_node; }
        bool send(std::span<const std::uint8_t> d, const ipx::node_address&) override {
            on_send();
            out.emplace_back(d.begin(), d.end());
            return true;
        }
        void set_receiver(receiver) override {}
        std::size_t max_packet() const override { return pk::max_direct; }
    };
    auto t = std::make_unique<watching_transport>();
    auto& wire = *t;
    ipx::driver d(std::move(t), station_network);
    auto e = make_ecb(mem, ipx::held_socket(console_wire), {30, 10}, 0);
    ipx_test::address_header(e, peer_node, agent_wire);
    std::uint8_t inuse_while_sending = 0;
    wire.on_send = [&] { inuse_while_sending = e.inuse(); };

    d.send_packet(e.far);
    EXPECT_EQ(inuse_while_sending, ipx::inuse_sending);
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_success);
    ASSERT_EQ(wire.out.size(), 1u);
    const std::vector<std::uint8_t> expected_header{
        0xFF, 0xFF, 0x00, 0x28, 0x00, 0x04,                    // checksum, length 40, control, type
        0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x07, 0xD0, 0x87, 0xE9,  // destination
        0x00, 0x00, 0x0C, 0x1A, 0x7F, 0x00, 0x00, 0x01, 0x03, 0xE8, 0x87, 0xEA,  // source
    };
    EXPECT_EQ(std::vector<std::uint8_t>(wire.out[0].begin(), wire.out[0].begin() + 30), expected_header);
    EXPECT_TRUE(std::equal(expected_header.begin(), expected_header.end(), e.fragments[0].begin()))
        << "written back into the program's header fragment";
}

TEST_F(DriverTest, SendsThatCannotBeAPacketCompleteFD) {
    auto too_short = make_ecb(mem, ipx::held_socket(console_wire), {29}, 0);
    station->send_packet(too_short.far);
    EXPECT_EQ(too_short.completion(), ipx::cc_malformed);
    auto too_long = make_ecb(mem, ipx::held_socket(console_wire), {30, 1000, 1000}, 0);
    ipx_test::address_header(too_long, peer_node, agent_wire);
    station->send_packet(too_long.far);
    EXPECT_EQ(too_long.completion(), ipx::cc_malformed);
    EXPECT_EQ(too_long.inuse(), 0);
    EXPECT_TRUE(net.sent.empty());
}

TEST_F(DriverTest, PacketToTheStationsOwnNodeIsDeliveredLocally) {
    const std::uint16_t socket = open(console_wire);
    auto listen = make_ecb(mem, socket, {30, 10});
    station->listen_for_packet(listen.far);
    auto send = make_ecb(mem, socket, {30, 10}, 0x33);
    ipx_test::address_header(send, station_node, console_wire);
    station->send_packet(send.far);
    EXPECT_EQ(send.completion(), ipx::cc_success);
    ASSERT_EQ(listen.inuse(), 0);
    EXPECT_EQ(pk::get_node(listen.fragments[0], pk::source_node), station_node);
    EXPECT_EQ(listen.fragments[1][0], 0x33);
    EXPECT_TRUE(net.sent.empty());
}

TEST_F(DriverTest, EventServiceRoutineRunsAfterCompletion) {
    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30, 10});
    const pc::far_ptr routine{0x0100, 0x3000};
    e.record->eventserviceroutine = routine;
    std::optional<pc::registers> called;
    std::uint8_t inuse_seen = 0xAA;
    int reposted = 0;
    pc::install_far_routine(routine, [&](pc::registers& r) {
        called = r;
        inuse_seen = e.inuse();
        if (reposted++ == 0) station->listen_for_packet(e.far);  // agents post again from here
    });
    station->listen_for_packet(e.far);
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire));
    pass(5ms);
    ASSERT_TRUE(called);
    EXPECT_EQ(called->es, e.far.segment);
    EXPECT_EQ(called->si, e.far.offset);
    EXPECT_EQ(called->al(), 0xFF);
    EXPECT_EQ(inuse_seen, 0);
    EXPECT_EQ(e.inuse(), ipx::inuse_listening) << "posted again by the routine";
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire));
    pass(5ms);
    EXPECT_EQ(reposted, 2);
    EXPECT_EQ(e.inuse(), 0);

    called.reset();
    station->listen_for_packet(e.far);
    station->cancel_event(e.far);
    EXPECT_FALSE(called) << "not for a cancel";
}

TEST_F(DriverTest, AnswersTheServersEchoAndKeepsItFromPrograms) {
    std::uint16_t echo = ipx::held_socket(pk::echo_socket_wire);
    station->open_socket(echo);
    auto e = make_ecb(mem, echo, {30});
    station->listen_for_packet(e.far);
    const ipx::node_address pinger = ipx::loopback_node(3000);
    std::vector<ipx::test_network::datagram> answers;
    net.add_peer(pinger, [&](const ipx::test_network::datagram& d, ipx::test_network&) { answers.push_back(d); });
    net.send(pinger, station_node, make_packet(ipx::broadcast_node, pk::echo_socket_wire, pinger, pk::echo_socket_wire, {}, 0));
    pass(10ms);
    ASSERT_EQ(answers.size(), 1u);
    const std::vector<std::uint8_t> expected{
        0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x00, 0, 0, 0, 0, 0x7F, 0x00, 0x00, 0x01, 0x0B, 0xB8, 0x00, 0x02,
        0, 0, 0, 0, 0x7F, 0x00, 0x00, 0x01, 0x03, 0xE8, 0x00, 0x02};
    EXPECT_EQ(answers[0].bytes, expected);
    EXPECT_EQ(e.inuse(), ipx::inuse_listening);
}

TEST_F(DriverTest, DynamicSocketsStayWithinTheirRangeAndWrapAround) {
    std::uint16_t first = 0;
    ASSERT_EQ(station->open_socket(first), ipx::cc_success);
    station->close_socket(first);
    // Once round the whole range of 4000h-7FFFh and on.
    bool wrapped = false;
    std::uint16_t previous = ipx::held_socket(first);
    for (int i = 0; i < 0x4000 + 2; ++i) {
        std::uint16_t s = 0;
        ASSERT_EQ(station->open_socket(s), ipx::cc_success);
        station->close_socket(s);
        const std::uint16_t wire = ipx::held_socket(s);
        ASSERT_GE(wire, 0x4000);
        ASSERT_LE(wire, 0x7FFF);
        if (wire < previous) wrapped = true;
        previous = wire;
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(DriverTest, ItsOwnEchoRequestIsNotAnswered) {
    // Through a server a station's broadcast comes back to it; answering its own echo request
    // would send an answer to itself for every one.
    net.send(station_node, station_node,
             make_packet(ipx::broadcast_node, pk::echo_socket_wire, station_node, pk::echo_socket_wire, {}, 0));
    pass(10ms);
    EXPECT_EQ(net.sent.size(), 1u) << "only the request itself went on the network";
}

TEST_F(DriverTest, GetLocalTargetRoutesOnlyToThisNetwork) {
    const struct {
        ipx::network_number network;
        std::uint8_t completion;
        std::uint16_t time;
    } cases[] = {
        {{0, 0, 0, 0}, ipx::cc_success, 1},
        {station_network, ipx::cc_success, 1},
        {{0, 0, 0, 1}, ipx::cc_no_route, 0},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 12> address{};
        std::copy(c.network.begin(), c.network.end(), address.begin());
        std::copy(peer_node.begin(), peer_node.end(), address.begin() + 4);
        const ipx::local_target t = station->get_local_target(address);
        EXPECT_EQ(t.completion, c.completion);
        EXPECT_EQ(t.transport_time, c.time);
        if (c.completion == ipx::cc_success) {
            EXPECT_EQ(t.immediate, peer_node);
        }
    }
}

TEST_F(DriverTest, IntervalMarkerIdlesOnlyWhileAListenWaits) {
    pass(pc::tick_time(5));
    EXPECT_EQ(station->interval_marker(), 5);
    const pc::duration before = host->now();
    for (int i = 0; i < 100; ++i) station->interval_marker();
    EXPECT_EQ(host->now(), before) << "nothing posted: no idling";

    const std::uint16_t socket = open(console_wire);
    auto e = make_ecb(mem, socket, {30});
    station->listen_for_packet(e.far);
    // A reading waits for the marker's next step and no longer: no value is skipped, and the
    // wait ends as the step is taken.
    std::uint16_t last = station->interval_marker();
    for (int i = 0; i < 100; ++i) {
        const std::uint16_t now = station->interval_marker();
        EXPECT_LE(static_cast<std::uint16_t>(now - last), 1);
        last = now;
    }
    EXPECT_GT(host->now(), before);
    EXPECT_GT(last, 5);
    EXPECT_EQ(host->now(), pc::tick_time(last));
}

TEST_F(DriverTest, LostDatagramsNeverArrive) {
    const std::uint16_t socket = open(console_wire);
    int seen = 0;
    net.drop_if = [&](const ipx::test_network::datagram&) { return seen++ == 0; };
    auto e = make_ecb(mem, socket, {30, 10});
    station->listen_for_packet(e.far);
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire, std::vector<std::uint8_t>{1}));
    pass(20ms);
    EXPECT_EQ(e.inuse(), ipx::inuse_listening);
    from_peer(make_packet(station_node, console_wire, peer_node, agent_wire, std::vector<std::uint8_t>{2}));
    pass(20ms);
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.fragments[1][0], 2);
    EXPECT_EQ(net.sent.size(), 2u);
}

TEST_F(DriverTest, TwoStationsExchangeBothWays) {
    ipx::driver other(net.endpoint(peer_node), station_network);
    const std::uint16_t socket = open(console_wire);
    std::uint16_t agent = ipx::held_socket(agent_wire);
    ASSERT_EQ(other.open_socket(agent), ipx::cc_success);

    auto request_in = make_ecb(mem, agent, {30, 10});
    other.listen_for_packet(request_in.far);
    auto reply_in = make_ecb(mem, socket, {30, 10, 512});
    station->listen_for_packet(reply_in.far);

    auto request = make_ecb(mem, socket, {30, 10}, 0x31);
    ipx_test::address_header(request, peer_node, agent_wire);
    station->send_packet(request.far);
    pass(5ms);
    ASSERT_EQ(request_in.inuse(), 0);
    EXPECT_EQ(request_in.fragments[1][0], 0x31);

    auto reply = make_ecb(mem, agent, {30, 10, 512}, 0x52);
    ipx_test::address_header(reply, pk::get_node(request_in.fragments[0], pk::source_node), console_wire);
    other.send_packet(reply.far);
    pass(5ms);
    ASSERT_EQ(reply_in.inuse(), 0);
    EXPECT_EQ(reply_in.completion(), ipx::cc_success);
    EXPECT_EQ(reply_in.fragments[2][511], 0x52);
}

// A socket that asked a node keeps its last posted listen for that node's answer: a flood from
// anyone else must not take it, or the program throws the flood away and the answer finds no
// listen. Packets from others still come when there is room, nothing was asked, or the wait is
// over.
TEST_F(DriverTest, TheLastListenWaitsForTheAnswerOfTheNodeAsked) {
    const ipx::node_address third = ipx::loopback_node(3000);
    const struct {
        const char* what;
        int listens;
        std::optional<ipx::node_address> asked;  // where the socket sent, if anywhere
        int others_asked;                        // then to this many other nodes
        pc::duration since_asked;
        bool answered_first;                     // the asked node's answer came before
        bool third_taken;
    } cases[] = {
        {"asked, one listen", 1, peer_node, 0, 0ms, false, false},
        {"asked, two listens", 2, peer_node, 0, 0ms, false, true},
        {"nothing asked", 1, std::nullopt, 0, 0ms, false, true},
        {"asked a broadcast", 1, ipx::broadcast_node, 0, 0ms, false, true},
        {"asked, answer came", 1, peer_node, 0, 0ms, true, true},
        {"asked, just within the wait", 1, peer_node, 0, 1900ms, false, false},
        {"asked, the wait is over", 1, peer_node, 0, 2100ms, false, true},
        {"asked, then 31 more (all kept)", 1, peer_node, 31, 0ms, false, false},
        // A scan: more nodes than the socket keeps, so an answer may come from one it forgot.
        {"asked, then 40 more", 1, peer_node, 40, 0ms, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t socket = 0;
        ASSERT_EQ(station->open_socket(socket), ipx::cc_success);
        const std::uint16_t wire = ipx::held_socket(socket);
        if (c.asked) {
            auto request = make_ecb(mem, socket, {30, 10}, 0x31);
            ipx_test::address_header(request, *c.asked, agent_wire);
            station->send_packet(request.far);
            for (int i = 0; i < c.others_asked; ++i) {
                ipx_test::address_header(request, ipx::loopback_node(static_cast<std::uint16_t>(6000 + i)), agent_wire);
                station->send_packet(request.far);
            }
        }
        if (c.answered_first) {
            auto first = make_ecb(mem, socket, {30, 10});
            station->listen_for_packet(first.far);
            from_peer(make_packet(station_node, wire, peer_node, agent_wire, std::vector<std::uint8_t>{1}));
            pass(5ms);
            ASSERT_EQ(first.inuse(), 0);
        }
        std::vector<ipx_test::test_ecb> listens;
        for (int i = 0; i < c.listens; ++i) {
            listens.push_back(make_ecb(mem, socket, {30, 10}));
            station->listen_for_packet(listens.back().far);
        }
        pass(c.since_asked);
        net.send(third, station_node, make_packet(station_node, wire, third, agent_wire, std::vector<std::uint8_t>{3}));
        pass(5ms);
        EXPECT_EQ(listens[0].inuse() == 0, c.third_taken);
        if (!c.third_taken && c.asked) {
            from_peer(make_packet(station_node, wire, peer_node, agent_wire, std::vector<std::uint8_t>{2}));
            pass(5ms);
            ASSERT_EQ(listens[0].inuse(), 0) << "the answer takes the listen kept for it";
            EXPECT_EQ(listens[0].fragments[1][0], 2);
        }
        station->close_socket(socket);
    }
}

TEST_F(DriverTest, ScheduledEventCompletesAfterItsTicks) {
    auto e = make_ecb(mem, 0, {});
    station->schedule_event(e.far, 3);
    EXPECT_EQ(e.inuse(), ipx::inuse_scheduled);
    pass(pc::tick_time(2));
    EXPECT_EQ(e.inuse(), ipx::inuse_scheduled);
    pass(pc::tick_time(2));
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.completion(), ipx::cc_success);

    station->schedule_event(e.far, 3);
    EXPECT_EQ(station->cancel_event(e.far), ipx::cc_success);
    EXPECT_EQ(e.completion(), ipx::cc_cancelled);
    pass(pc::tick_time(10));
    EXPECT_EQ(e.completion(), ipx::cc_cancelled);
}

TEST_F(DriverTest, FarCallEntryUsesTheInterfacesRegisters) {
    pc::registers r;
    r.bx = ipx::fn_open_socket;
    r.ax = 0x00FF;
    r.dx = ipx::held_socket(console_wire);
    station->dispatch(r);
    EXPECT_EQ(r.al(), ipx::cc_success);
    EXPECT_EQ(r.dx, 0xEA87);

    auto address = mem.bytes(10);
    r = {};
    r.bx = ipx::fn_get_internetwork_address;
    const pc::far_ptr at = pc::far_address_of(address.data());
    r.es = at.segment;
    r.si = at.offset;
    station->dispatch(r);
    EXPECT_EQ(std::vector<std::uint8_t>(address.begin(), address.end()),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x0C, 0x1A, 0x7F, 0x00, 0x00, 0x01, 0x03, 0xE8}));

    auto target = mem.bytes(18, 0xEE);
    ipx::packet::put_node(target, 4, peer_node);
    std::fill_n(target.begin(), 4, 0);
    const pc::far_ptr t = pc::far_address_of(target.data());
    r = {};
    r.bx = ipx::fn_get_local_target;
    r.es = t.segment;
    r.si = t.offset;
    r.di = static_cast<std::uint16_t>(t.offset + 12);
    station->dispatch(r);
    EXPECT_EQ(r.ax, 0x0000);
    EXPECT_EQ(r.cx, 1);
    EXPECT_EQ(ipx::packet::get_node(target, 12), peer_node);

    pass(pc::tick_time(70000));
    r = {};
    r.bx = ipx::fn_get_interval_marker;
    station->dispatch(r);
    EXPECT_EQ(r.ax, static_cast<std::uint16_t>(70000));

    r = {};
    r.bx = 0x0F;
    r.ax = 0x1234;
    station->dispatch(r);
    EXPECT_EQ(r.ax, 0x1234) << "unknown function: registers unchanged";
}

}  // namespace
