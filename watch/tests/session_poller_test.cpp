// The poller and control inside secure sessions, against a station made of the station
// library's responder on the in-process test network: changed blocks a station sends unasked
// go into the copy shown (and nothing else does), keys go out beside a copy's blocks and each
// answer finds its request, and a station that promises the changes keys make is not read again
// after a key (only at the live view's pace while it sends them), while one that promises
// nothing is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "auth/identity.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"
#include "station/screen_changes.hpp"
#include "station/session_responder.hpp"
#include "watch/stations/control.hpp"
#include "watch/stations/poller.hpp"

namespace {

using namespace std::chrono_literals;
using watch::clock;
namespace ss = station::session;

const ipx::node_address watcher_node = ipx::loopback_node(0x9000);
const ipx::node_address station_node = ipx::loopback_node(0x5001);

auth::authorised_consoles listing(const noise::key& console) {
    const std::string path = testing::TempDir() + "/consoles-" + std::to_string(::getpid());
    std::ofstream(path) << auth::public_key_line(console, "test") << "\n";
    std::string error;
    auto list = auth::authorised_consoles::load(path, error);
    std::remove(path.c_str());
    EXPECT_TRUE(list) << error;
    return *list;
}

// A text station inside sessions: a page of `fill`, keys taken in order; with `promise`, key
// replies promise the changes (which the test sends itself with send_change).
struct session_station {
    noise::key_pair identity = noise::generate_key_pair();
    std::unique_ptr<ss::responder> responder;
    std::uint8_t fill = 'A';
    bool promise = false;
    std::uint32_t session = 0;
    ss::address console{};
    std::vector<char> arrivals;  // the command of each request, in the order they came
    std::uint16_t expected = 0;
    bool hold_blocks = false;  // block replies wait for the test to let them go
    bool plain_status = false;  // plain status requests answered too, as the agent answers them
    std::vector<ss::byte_string> plain_held;  // those answers, sent just after a session's confirmation

    ss::byte_string answer(const ss::request_context& who, ss::bytes r) {
        session = who.session;
        console = who.from;
        arrivals.push_back(static_cast<char>(r[0]));
        ss::byte_string reply(r.begin(), r.begin() + 10);
        reply[1] = 3;
        reply[8] = reply[9] = 0;
        if (r[0] == '1') reply.insert(reply.end(), 512, fill);
        if (r[0] == 'K') {
            const std::size_t k = r[6];
            if (k == 0) expected = static_cast<std::uint16_t>(r[2] | r[3] << 8);
            expected = static_cast<std::uint16_t>(expected + k);
            reply[2] = static_cast<std::uint8_t>(expected), reply[3] = static_cast<std::uint8_t>(expected >> 8);
            reply[6] = reply[7] = 0;
            if (promise && k > 0 && station::changes_asked(r)) station::promise_changes(reply, 100ms);
        }
        return reply;
    }
};

class SessionPoller : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(noise::start());
        host = &pc::reset_headless();
        ipx::unload_resident();
        net = std::make_unique<ipx::test_network>();
        net->delay = 200us;
        std::string error;
        socket = station::ipx_client::open(std::make_unique<ipx::driver>(net->endpoint(watcher_node), ipx::network_number{}),
                                           station::console_socket, error, station::console_sizes);
        ASSERT_TRUE(socket) << error;
        st.responder = std::make_unique<ss::responder>(ss::responder_settings{st.identity, listing(identity.public_key)});
        net->add_peer(station_node, [this](const ipx::test_network::datagram& d, ipx::test_network& n) {
            if (d.bytes.size() <= 30) return;
            const ss::bytes data = ss::bytes(d.bytes).subspan(30);
            if (!ss::kind_of(data)) {
                if (st.plain_status && data[0] == station::command_status) {
                    ss::byte_string reply(data.begin(), data.begin() + 10);
                    reply[1] = 3;
                    st.plain_held.push_back(reply);
                }
                return;
            }
            ss::address from{};
            std::copy_n(d.bytes.begin() + 18, from.size(), from.begin());
            const auto out = st.responder->take(data, from, host->now(),
                                                [this](const ss::request_context& who, ss::bytes r) { return st.answer(who, r); });
            last = d;
            const bool block = !st.arrivals.empty() && st.arrivals.back() == '1' && out.what == ss::event::answered;
            for (const auto& reply : out.replies) {
                if (block && st.hold_blocks) held.push_back(reply);
                else send_to_console(n, d, reply);
            }
            if (out.what == ss::event::session_started) {
                for (const auto& reply : st.plain_held) send_to_console(n, d, reply);
                st.plain_held.clear();
            }
        });
        polls = std::make_unique<watch::poller>(*socket, std::vector<station::address>{{{}, station_node}});
        polls->use_sessions(identity, [](std::size_t, const noise::key&, std::string&) { return true; });
        controls = std::make_unique<watch::station_controls>(*polls);
        polls->want_screen(0, watch::screen_want::live);
    }
    void TearDown() override {
        controls.reset();
        polls.reset();
        socket.reset();
        net.reset();
    }

    void send_to_console(ipx::test_network& n, const ipx::test_network::datagram& asked, ss::bytes data) {
        std::vector<std::uint8_t> packet(30, 0);
        packet[0] = packet[1] = 0xFF;
        packet[5] = 4;
        std::copy_n(asked.bytes.begin() + 18, 12, packet.begin() + 6);
        std::copy_n(asked.bytes.begin() + 6, 12, packet.begin() + 18);
        packet.insert(packet.end(), data.begin(), data.end());
        packet[2] = static_cast<std::uint8_t>(packet.size() >> 8), packet[3] = static_cast<std::uint8_t>(packet.size());
        n.send(asked.to, asked.from, packet);
    }
    // A changed block the station sends unasked: `mode`, segment:offset, 512 bytes of `byte`.
    void send_change(std::uint8_t mode, std::uint16_t segment, std::uint16_t offset, std::uint8_t byte) {
        ss::byte_string c{'C', mode, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                          static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(segment >> 8), 0, 2, 3, 4};
        c.insert(c.end(), 512, byte);
        const auto sealed = st.responder->seal_unasked(st.session, c, host->now());
        ASSERT_TRUE(sealed);
        send_to_console(*net, last, *sealed);
    }

    void let_blocks_go() {
        for (const auto& reply : held) send_to_console(*net, last, reply);
        held.clear();
    }

    clock::time_point now() const { return clock::time_point(std::chrono::duration_cast<clock::duration>(host->now())); }
    void run_for(clock::duration d) {
        const clock::time_point end = now() + d;
        while (now() < end) {
            controls->run(now());
            polls->run(now());
            host->advance(100us);
            socket->take_received([&](std::span<const std::uint8_t> packet) { polls->take(packet, now()); });
        }
    }
    // Until the session is up and a whole copy of the page is shown.
    void until_shown() {
        for (int i = 0; i < 200 && !(polls->status(0).in_session && polls->status(0).screen.valid); ++i) run_for(10ms);
        ASSERT_TRUE(polls->status(0).in_session);
        ASSERT_TRUE(polls->status(0).screen.valid);
    }
    std::size_t count(char command) const { return static_cast<std::size_t>(std::count(st.arrivals.begin(), st.arrivals.end(), command)); }

    noise::key_pair identity = noise::generate_key_pair();
    session_station st;
    ipx::test_network::datagram last;
    std::vector<ss::byte_string> held;
    pc::headless_host* host = nullptr;
    std::unique_ptr<ipx::test_network> net;
    std::unique_ptr<station::ipx_client> socket;
    std::unique_ptr<watch::poller> polls;
    std::unique_ptr<watch::station_controls> controls;
};

TEST_F(SessionPoller, ChangedBlocksGoIntoTheCopyShownAndNothingElseDoes) {
    until_shown();
    const watch::screen_copy& shown = polls->status(0).screen;
    ASSERT_EQ(shown.bytes.size(), 4000u);
    const std::uint64_t generation = shown.generation;

    send_change(3, 0xB800, 512, 'B');
    run_for(1ms);
    EXPECT_EQ(shown.generation, generation + 1);
    EXPECT_EQ(std::count(shown.bytes.begin(), shown.bytes.end(), 'B'), 512);
    EXPECT_EQ(shown.bytes[511], 'A');
    EXPECT_EQ(shown.bytes[512], 'B');
    EXPECT_EQ(shown.cursor_column, 3);
    EXPECT_EQ(shown.cursor_row, 4);

    send_change(3, 0xB800, 3584, 'C');  // the last block: the page ends 96 bytes into it
    run_for(1ms);
    EXPECT_EQ(std::count(shown.bytes.begin(), shown.bytes.end(), 'C'), 416);

    const std::uint64_t before = shown.generation;
    for (const auto& [mode, segment, offset] : {std::tuple{7, 0xB000, 0}, std::tuple{3, 0xB000, 0}, std::tuple{3, 0xB800, 4096},
                                                std::tuple{3, 0xB800, 100}}) {
        send_change(static_cast<std::uint8_t>(mode), static_cast<std::uint16_t>(segment), static_cast<std::uint16_t>(offset), 'X');
        run_for(1ms);
    }
    EXPECT_EQ(shown.generation, before) << "another mode, segment, a block past the page or between blocks";
    EXPECT_EQ(std::count(shown.bytes.begin(), shown.bytes.end(), 'X'), 0);
}

TEST_F(SessionPoller, KeysGoOutBesideACopysBlocksAndEachAnswerFindsItsRequest) {
    until_shown();
    controls->take(0);
    run_for(20ms);
    ASSERT_EQ(controls->state(0), watch::control_state::in_control);
    // A copy's blocks out (every 40 ms in control), and a key typed meanwhile.
    st.hold_blocks = true;
    for (int i = 0; i < 800 && held.empty(); ++i) run_for(100us);
    ASSERT_FALSE(held.empty());
    st.arrivals.clear();
    const auto stats = polls->stats();
    controls->type(0, {0x10, 'q'});
    polls->run(now());
    run_for(2ms);
    EXPECT_EQ(st.arrivals, std::vector<char>{'K'}) << "the key went while the blocks were out";
    EXPECT_EQ(controls->waiting_keys(0), 0u) << "its reply was taken for the key";
    st.hold_blocks = false;
    let_blocks_go();
    run_for(2ms);
    EXPECT_TRUE(polls->status(0).screen.valid);
    EXPECT_EQ(polls->stats().timeouts, stats.timeouts) << "each block's answer found its read";
    EXPECT_GE(polls->stats().replies, stats.replies + 9) << "the key and the eight blocks";
}

TEST_F(SessionPoller, AStationThatPromisesTheChangesIsNotReadAfterAKeyAndOneThatDoesNotIs) {
    for (const bool promise : {true, false}) {
        SCOPED_TRACE(promise ? "promises" : "promises nothing");
        st.promise = promise;
        until_shown();
        controls->take(0);
        run_for(60ms);
        ASSERT_EQ(controls->state(0), watch::control_state::in_control);
        // Just after a copy, so that the 40 ms refresh is far off.
        for (int i = 0; i < 800 && !(count('1') > 0 && st.arrivals.back() == '1'); ++i) run_for(100us);
        run_for(1ms);
        st.arrivals.clear();
        controls->type(0, {0x10, 'q'});
        polls->run(now());
        run_for(10ms);
        if (promise) EXPECT_EQ(count('1'), 0u) << "block reads in the 10 ms after the key";
        else EXPECT_GE(count('1'), 8u) << "block reads in the 10 ms after the key";
        controls->give_back(0);
        run_for(10ms);
    }
}

TEST_F(SessionPoller, WhileAStationSendsItsChangesItIsReadOnlyAtTheLiveViewsPaceThenFastAgain) {
    st.promise = true;
    until_shown();
    controls->take(0);
    run_for(60ms);
    ASSERT_EQ(controls->state(0), watch::control_state::in_control);
    // Typing for 1.2 s, a key every 20 ms: each reply promises the changes for 100 ms more.
    st.arrivals.clear();
    for (int i = 0; i < 60; ++i) {
        controls->type(0, {0x10, 'q'});
        polls->run(now());
        run_for(20ms);
    }
    EXPECT_EQ(count('K'), 60u);
    // The 40 ms refresh would have read 30 pages; the live view's pace (250 ms) reads 4 or 5.
    EXPECT_GE(count('1'), 3u * 8) << "the live view's pace holds while the station sends its changes";
    EXPECT_LE(count('1'), 6u * 8) << "the fast refresh waits while the station sends its changes";
    // Once the promise has run out, the fast refresh goes on.
    run_for(100ms);
    st.arrivals.clear();
    run_for(400ms);
    EXPECT_GE(count('1'), 8u * 8) << "pages read in the 400 ms after the promise ran out";
}

// The status request the first turn sends goes before the session is up, in the plain form, and
// its answer comes back just after the session's confirmation: it is that request's answer
// still, so nothing waits for its time-out. Control taken then (or before the first turn, when the handshake has
// not even gone) waits for the session, and is in control within a few round trips.
TEST_F(SessionPoller, ControlTakenWhileTheSessionOpensIsInControlWithinAFewRoundTrips) {
    for (const bool first_turn : {true, false}) {
        SCOPED_TRACE(first_turn ? "taken after the first turn" : "taken before the first turn");
        TearDown();
        SetUp();
        st.plain_status = true;
        const clock::time_point start = now();
        if (first_turn) polls->run(now());
        controls->take(0);
        for (int i = 0; i < 1000 && controls->state(0) != watch::control_state::in_control; ++i) run_for(1ms);
        ASSERT_TRUE(polls->status(0).in_session);
        EXPECT_EQ(controls->state(0), watch::control_state::in_control);
        EXPECT_LT(now() - start, 100ms) << "time to control, on the test network's clock";
        EXPECT_EQ(polls->stats().timeouts, 0u);
        EXPECT_EQ(polls->status(0).state, watch::health::answering);
    }
}

}  // namespace
