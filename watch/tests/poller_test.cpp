// The poller on the in-process test network and the headless PC's virtual clock: replies only
// from the station asked, screens put together from that station's blocks alone, the bad
// answers of broken or hostile stations, and what a silent station costs.
#include "watch/stations/poller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "ipx/test_network.hpp"
#include "pc/headless.hpp"

namespace {

using namespace std::chrono_literals;
using watch::clock;

const ipx::node_address watcher_node = ipx::loopback_node(0x9000);

// How a scripted station answers one request; returns the reply packet (empty: no answer).
struct station_script {
    std::uint8_t fill = 'A';   // the byte its screen is made of
    std::uint8_t mode = 3;
    bool silent = false;
    bool mode_flips = false;   // another mode on every reply
    std::size_t block_bytes = 512;
    int echo_offset_shift = 0;  // a block echoed with another offset (a late answer)
    bool echoes = true;         // the request's record comes back in the reply
    bool one_at_a_time = false;  // of requests that come at one moment, answers the first only
    std::uint64_t requests = 0, block_requests = 0;
    pc::duration last_block_at{-1};
    int at_once = 0, most_at_once = 0;  // block requests that came at one moment
};

std::vector<std::uint8_t> reply_for(const ipx::test_network::datagram& d, station_script& s) {
    const std::vector<std::uint8_t>& q = d.bytes;
    const bool block = q[30] == '1';
    std::vector<std::uint8_t> r(40 + (block ? s.block_bytes : 0), s.fill);
    r[2] = static_cast<std::uint8_t>(r.size() >> 8);
    r[3] = static_cast<std::uint8_t>(r.size());
    r[5] = 4;
    std::copy_n(q.begin() + 18, 12, r.begin() + 6);
    std::copy_n(q.begin() + 6, 12, r.begin() + 18);
    std::copy_n(q.begin() + 30, 10, r.begin() + 30);
    const int offset = (q[32] | q[33] << 8) + s.echo_offset_shift;
    r[32] = static_cast<std::uint8_t>(offset);
    r[33] = static_cast<std::uint8_t>(offset >> 8);
    if (s.mode_flips) s.mode = s.mode == 3 ? 7 : 3;
    r[31] = s.mode;
    if (!s.echoes) std::fill_n(r.begin() + 32, 6, 0), r[30] = 0;
    return r;
}

class Poller : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        ipx::unload_resident();
        net = std::make_unique<ipx::test_network>();
        net->delay = 200us;
        std::string error;
        socket = station::ipx_client::open(std::make_unique<ipx::driver>(net->endpoint(watcher_node), ipx::network_number{}),
                                           station::console_socket, error, station::console_sizes);
        ASSERT_TRUE(socket) << error;
    }
    void TearDown() override {
        p.reset();
        socket.reset();
        net.reset();
    }

    // A station at `port` answering by its script.
    station::address add_station(std::uint16_t port, station_script& s) {
        const ipx::node_address node = ipx::loopback_node(port);
        net->add_peer(node, [&s, this](const ipx::test_network::datagram& d, ipx::test_network& n) {
            if (d.bytes.size() < 40) return;
            ++s.requests;
            if (d.bytes[30] == '1') {
                ++s.block_requests;
                s.at_once = host->now() == s.last_block_at ? s.at_once + 1 : 1;
                s.last_block_at = host->now();
                s.most_at_once = std::max(s.most_at_once, s.at_once);
                if (s.one_at_a_time && s.at_once > 1) return;
            }
            if (!s.silent) n.send(d.to, d.from, reply_for(d, s));
        });
        return {{}, node};
    }

    void start(std::vector<station::address> stations, watch::poll_settings settings = {}) {
        p = std::make_unique<watch::poller>(*socket, std::move(stations), settings);
    }

    clock::time_point now() const { return clock::time_point(std::chrono::duration_cast<clock::duration>(host->now())); }

    // Lets `d` of virtual time pass in small steps, as the main loop would.
    void run_for(clock::duration d) {
        const clock::time_point end = now() + d;
        while (now() < end) {
            p->run(now());
            host->advance(1ms);
            socket->take_received([&](std::span<const std::uint8_t> packet) { p->take(packet, now()); });
        }
    }

    pc::headless_host* host = nullptr;
    std::unique_ptr<ipx::test_network> net;
    std::unique_ptr<station::ipx_client> socket;
    std::unique_ptr<watch::poller> p;
};

bool screen_all(const watch::screen_copy& c, std::uint8_t byte) {
    return c.valid && std::all_of(c.bytes.begin(), c.bytes.end(), [&](std::uint8_t b) { return b == byte; });
}

TEST_F(Poller, EveryStationAnswersAndWantedScreensAreCopiedFromTheirOwnBlocks) {
    station_script a{'A'}, b{'B'}, c{'C'};
    start({add_station(0x5001, a), add_station(0x5002, b), add_station(0x5003, c)});
    p->want_screen(0, watch::screen_want::thumbnail);
    p->want_screen(1, watch::screen_want::thumbnail);
    run_for(300ms);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p->status(i).state, watch::health::answering) << i;
    EXPECT_TRUE(screen_all(p->status(0).screen, 'A'));
    EXPECT_TRUE(screen_all(p->status(1).screen, 'B'));
    // Not on screen: no block reads.
    EXPECT_FALSE(p->status(2).screen.valid);
    EXPECT_EQ(c.block_requests, 0u);
    EXPECT_EQ(a.block_requests, 8u);  // one 80x25 page
}

// A station that echoes a block read's address gets a text page's blocks all at once (after
// the first answer shows that it echoes); one that does not, one at a time, as its answers
// could not be told apart.
TEST_F(Poller, ATextPagesBlocksGoOutTogetherToAStationThatEchoesTheirAddresses) {
    station_script echoing{'E'}, plain{'P'};
    plain.echoes = false;
    start({add_station(0x5001, echoing), add_station(0x5002, plain)});
    p->want_screen(0, watch::screen_want::live);
    p->want_screen(1, watch::screen_want::live);
    run_for(1s);
    EXPECT_TRUE(screen_all(p->status(0).screen, 'E'));
    EXPECT_TRUE(screen_all(p->status(1).screen, 'P'));
    EXPECT_EQ(echoing.most_at_once, 8) << "a whole 80x25 page";
    EXPECT_EQ(plain.most_at_once, 1);
    EXPECT_GE(plain.block_requests, 16u) << "its pages still come, block by block";
}

// A station that echoes addresses but takes one request at a time loses the blocks sent beside
// the first: from then on it is read a block at a time, and its screen comes.
TEST_F(Poller, AStationThatLosesBlocksSentTogetherIsReadOneAtATime) {
    station_script narrow{'N'};
    narrow.one_at_a_time = true;
    start({add_station(0x5001, narrow)});
    p->want_screen(0, watch::screen_want::live);
    run_for(2s);
    EXPECT_TRUE(screen_all(p->status(0).screen, 'N'));
    EXPECT_EQ(p->status(0).state, watch::health::answering);
    const std::uint64_t timeouts = p->stats().timeouts;
    run_for(2s);
    EXPECT_EQ(p->stats().timeouts, timeouts) << "no block lost once read one at a time";
}

// Blocks out together, answered in reverse order: each goes where its address says.
TEST_F(Poller, BlocksAnsweredInReverseOrderMakeTheRightPage) {
    station_script quiet;
    quiet.silent = true;  // answered below, by hand
    start({add_station(0x5001, quiet)});
    p->want_screen(0, watch::screen_want::live);
    std::size_t seen = 0;
    for (int step = 0; step < 1000; ++step) {
        p->run(now());
        host->advance(1ms);
        socket->take_received([&](std::span<const std::uint8_t> packet) { p->take(packet, now()); });
        std::vector<ipx::test_network::datagram> asked;
        for (; seen < net->sent.size(); ++seen)
            if (net->sent[seen].from == watcher_node && net->sent[seen].bytes.size() >= 40) asked.push_back(net->sent[seen]);
        for (auto d = asked.rbegin(); d != asked.rend(); ++d) {
            // Each block full of the byte its offset begins with (0, 2, 4, ...), the rest of the
            // page as any station answers.
            station_script by_offset{static_cast<std::uint8_t>(d->bytes[33])};
            net->send(d->to, watcher_node, reply_for(*d, by_offset));
        }
    }
    const watch::screen_copy& shown = p->status(0).screen;
    ASSERT_TRUE(shown.valid);
    EXPECT_GE(quiet.most_at_once, 2) << "more than one block was out at a time";
    for (std::size_t at = 0; at < shown.bytes.size(); at += 512)
        EXPECT_EQ(shown.bytes[at], static_cast<std::uint8_t>(at >> 8)) << "block at " << at;
}

// After a key the station took, its screen is read again at once and then after short, growing
// waits until the echo shows, not at the next read of the usual pace.
TEST_F(Poller, AfterAKeyTheScreenIsReadAgainSoonUntilItChanges) {
    station_script s{'A'};
    start({add_station(0x5001, s)});
    p->want_screen(0, watch::screen_want::live);
    p->set_fast_refresh(0, 40ms);
    run_for(100ms);
    ASSERT_TRUE(screen_all(p->status(0).screen, 'A'));
    p->refresh_until_changed(0);
    run_for(5ms);  // the echo is not on the station's screen yet
    s.fill = 'B';
    const clock::time_point changed_at = now();
    while (!screen_all(p->status(0).screen, 'B') && now() - changed_at < 50ms) run_for(1ms);
    EXPECT_LT(now() - changed_at, 12ms) << "seen by a read soon after, not the next one 40 ms on";
    // Once it changed, the usual pace again.
    const std::uint64_t blocks = s.block_requests;
    run_for(35ms);
    EXPECT_LE(s.block_requests - blocks, 8u) << "at most one page more within the 40 ms";
}

TEST_F(Poller, ForgedRepliesFromAnotherSenderAreDropped) {
    station_script a{'A'}, quiet{'Q'};
    quiet.silent = true;
    const station::address sa = add_station(0x5001, a), sq = add_station(0x5002, quiet);
    // A third node answers every request of the watcher as if it were each station: the same
    // header, and blocks full of its own bytes.
    const ipx::node_address forger = ipx::loopback_node(0x6666);
    net->add_peer(forger, [](const ipx::test_network::datagram&, ipx::test_network&) {});
    start({sa, sq});
    p->want_screen(0, watch::screen_want::thumbnail);
    p->want_screen(1, watch::screen_want::thumbnail);
    std::uint64_t forged = 0;
    std::size_t seen = 0;
    for (int step = 0; step < 2000; ++step) {
        p->run(now());
        host->advance(1ms);
        socket->take_received([&](std::span<const std::uint8_t> packet) { p->take(packet, now()); });
        // Every request the watcher has sent gets a forged answer at once.
        for (; seen < net->sent.size(); ++seen) {
            const ipx::test_network::datagram d = net->sent[seen];
            if (d.from != watcher_node || d.bytes.size() < 40) continue;
            station_script f{'F'};
            net->send(forger, watcher_node, reply_for(d, f));  // its header names the station asked
            ++forged;
        }
    }
    EXPECT_GT(forged, 0u);
    EXPECT_GT(p->stats().dropped, 0u);
    EXPECT_TRUE(screen_all(p->status(0).screen, 'A'));
    EXPECT_EQ(p->status(1).state, watch::health::silent);
    EXPECT_FALSE(p->status(1).screen.valid);
}

TEST_F(Poller, BrokenAnswersNeverMakeAScreen) {
    struct Case {
        const char* what;
        station_script script;
    };
    std::vector<Case> cases{
        {"blocks too short", {'S', 3, false, false, 300}},
        {"a different mode on every reply", {'M', 3, false, true}},
        {"each block echoed as another", {'E', 3, false, false, 512, 512}},
    };
    for (Case& c : cases) {
        SetUp();
        start({add_station(0x5001, c.script)});
        p->want_screen(0, watch::screen_want::live);
        run_for(3s);
        EXPECT_FALSE(p->status(0).screen.valid) << c.what;
        EXPECT_TRUE(p->status(0).mode.has_value()) << c.what;
        TearDown();
    }
}

TEST_F(Poller, SilentStationCostsOneRequestAnInterval) {
    station_script quiet;
    quiet.silent = true;
    start({add_station(0x5001, quiet)});
    p->want_screen(0, watch::screen_want::thumbnail);
    run_for(10s + 500ms);
    EXPECT_EQ(p->status(0).state, watch::health::silent);
    EXPECT_GE(quiet.requests, 10u);
    EXPECT_LE(quiet.requests, 11u);
    EXPECT_EQ(quiet.block_requests, 0u);
    // And a station that answers again is answering at the next interval.
    quiet.silent = false;
    run_for(1100ms);
    EXPECT_EQ(p->status(0).state, watch::health::answering);
}

TEST_F(Poller, MoreSilentStationsThanTheWindowLeaveTheLoopIdle) {
    // More stations than may be in flight at once, none answering: those waiting for room in
    // the window must not make the poller due at once all the time (the main loop would spin).
    std::vector<station_script> quiet(256);
    std::vector<station::address> stations;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        quiet[i].silent = true;
        stations.push_back(add_station(static_cast<std::uint16_t>(0x6000 + i), quiet[i]));
    }
    start(stations);
    const clock::time_point end = now() + 5s;
    int due_at_once = 0;
    while (now() < end && due_at_once < 100000) {
        p->run(now());
        socket->take_received([&](std::span<const std::uint8_t> packet) { p->take(packet, now()); });
        const auto wait = p->next_run() - now();
        if (wait <= clock::duration::zero()) ++due_at_once;
        host->advance(std::max<clock::duration>(wait, 10us));
    }
    // A few turns an interval go on at once (bursts of sends), not thousands.
    EXPECT_LT(due_at_once, 200);
    for (const auto& q : quiet) EXPECT_GE(q.requests, 2u);
    EXPECT_EQ(p->status(255).state, watch::health::silent);
}

TEST_F(Poller, NoRouteSendsNothing) {
    station_script s;
    station::address far = add_station(0x5001, s);
    far.network = {0x00, 0x00, 0x0C, 0x1A};
    start({far});
    run_for(2s);
    EXPECT_EQ(p->status(0).state, watch::health::no_route);
    EXPECT_EQ(s.requests, 0u);
}

}  // namespace
