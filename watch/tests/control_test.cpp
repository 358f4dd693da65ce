// Signed polling and control on the in-process test network with the headless PC's clock:
// only signed replies count, no key goes out before the probe is acknowledged, and keys reach a
// station that loses requests and replies once each, in order.
#include "watch/stations/control.hpp"

#include <gtest/gtest.h>

#include "station/key_sequence.hpp"
#include "station/signed_form.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"

namespace {

using namespace std::chrono_literals;
using watch::clock;

const ipx::node_address watcher_node = ipx::loopback_node(0x9000);

auth::key test_key(std::uint8_t seed) {
    auth::key k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i);
    return k;
}

// A station that checks signed requests and answers them signed, typing keys into `typed`.
struct signing_station {
    auth::key key = test_key(1);
    bool plain_replies = false;    // answers in the plain form instead
    bool silent = false;           // answers nothing at all
    int ignore_probes = 0;         // probes left unanswered first
    int lose_every = 0;            // every n-th request and every n-th reply lost
    std::uint8_t refuse = 0;       // refuse key requests with this reason
    std::vector<station::key_press> typed;
    int keys_before_probe_answered = 0, requests = 0, replies = 0;
    bool probe_answered = false;
    station::key_intake intake;

    std::vector<std::uint8_t> answer(const ipx::test_network::datagram& d) {
        if (silent) return {};
        const auto r = station::parse_signed_request(d.bytes);
        station::socket_address source{};
        std::copy(d.from.begin(), d.from.end(), source.begin() + 4);
        source[10] = 0x87, source[11] = 0xEA;
        if (!r || !station::request_tag_valid(d.bytes, *r, source, key)) return {};
        if (lose_every && ++requests % lose_every == 0) return {};
        const std::uint8_t command = r->record[0];
        std::vector<std::uint8_t> reply(40 + station::reply_data_size(command) + station::signed_overhead, 'x');
        std::fill_n(reply.begin(), 40, 0);
        reply[5] = 4;
        std::copy_n(d.bytes.begin() + 18, 12, reply.begin() + 6);
        std::copy_n(d.bytes.begin() + 6, 12, reply.begin() + 18);
        std::copy(r->record.begin(), r->record.end(), reply.begin() + 30);
        reply[31] = 3;
        if (command == 'K') {
            const std::uint16_t first = station::record_word(r->record, 2);
            std::vector<station::key_press> keys;
            for (std::size_t i = 0; i + 1 < r->data.size(); i += 2) keys.push_back({r->data[i], r->data[i + 1]});
            if (!keys.empty() && !probe_answered) ++keys_before_probe_answered;
            if (keys.empty() && ignore_probes > 0) return --ignore_probes, std::vector<std::uint8_t>{};
            if (refuse) {
                reply[30] = '!';
                reply[32] = refuse;
                reply.resize(80);
            } else {
                const std::uint16_t e = intake.take(first, keys, [&](std::span<const station::key_press> k) {
                    typed.insert(typed.end(), k.begin(), k.end());
                    return k.size();
                });
                station::put_record_word(std::span(reply).subspan(30, 10), 2, e);
                std::fill_n(reply.begin() + 34, 4, 0);
                if (keys.empty()) probe_answered = true;
            }
        }
        const std::size_t data = reply[30] == '!' ? 0 : station::reply_data_size(command);
        station::socket_address self{};
        std::copy_n(d.bytes.begin() + 6, 12, self.begin());
        reply.resize(station::sign_reply(reply, data, key, self, r->counter));
        if (plain_replies) reply.resize(40 + data), reply[3] = static_cast<std::uint8_t>(reply.size()), reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
        if (lose_every && ++replies % lose_every == 0) return {};
        return reply;
    }
};

class Control : public ::testing::Test {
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
        controls.reset();
        p.reset();
        socket.reset();
        net.reset();
    }
    station::address add(std::uint16_t port, signing_station& s) {
        const ipx::node_address node = ipx::loopback_node(port);
        net->add_peer(node, [&s](const ipx::test_network::datagram& d, ipx::test_network& n) {
            const auto reply = s.answer(d);
            if (!reply.empty()) n.send(d.to, d.from, reply);
        });
        return {{}, node};
    }
    void start(std::vector<station::address> stations) {
        p = std::make_unique<watch::poller>(*socket, std::move(stations));
        p->sign_with(test_key(1));
        controls = std::make_unique<watch::station_controls>(*p);
    }
    clock::time_point now() const { return clock::time_point(std::chrono::duration_cast<clock::duration>(host->now())); }
    void run_for(clock::duration d) {
        const clock::time_point end = now() + d;
        while (now() < end) {
            controls->run(now());
            p->run(now());
            host->advance(1ms);
            socket->take_received([&](std::span<const std::uint8_t> packet) { p->take(packet, now()); });
        }
    }

    pc::headless_host* host = nullptr;
    std::unique_ptr<ipx::test_network> net;
    std::unique_ptr<station::ipx_client> socket;
    std::unique_ptr<watch::poller> p;
    std::unique_ptr<watch::station_controls> controls;
};

TEST_F(Control, OnlySignedRepliesCount) {
    signing_station good, plain, other_key;
    plain.plain_replies = true;
    other_key.key = test_key(9);
    start({add(0x5001, good), add(0x5002, plain), add(0x5003, other_key)});
    run_for(2s);
    EXPECT_EQ(p->status(0).state, watch::health::answering);
    EXPECT_EQ(p->status(1).state, watch::health::silent) << "plain replies to signed requests";
    EXPECT_EQ(p->status(2).state, watch::health::silent) << "requests signed with another key";
}

TEST_F(Control, KeysWaitForTheProbeAndArriveOnceInOrderOverLosses) {
    signing_station s;
    s.ignore_probes = 3;
    s.lose_every = 4;
    start({add(0x5001, s)});
    run_for(200ms);
    controls->take(0);
    std::vector<station::key_press> sent;
    for (int i = 0; i < 300; ++i) {
        const station::key_press k{static_cast<std::uint8_t>(0x10 + i % 40), static_cast<std::uint8_t>('a' + i % 26)};
        sent.push_back(k);
        controls->type(0, k);
        if (i % 7 == 0) run_for(3ms);
        if (i == 5) {
            EXPECT_EQ(controls->state(0), watch::control_state::asking);
        }
    }
    run_for(20s);
    EXPECT_EQ(controls->state(0), watch::control_state::in_control);
    EXPECT_EQ(s.keys_before_probe_answered, 0);
    EXPECT_EQ(s.typed, sent);
    EXPECT_EQ(controls->waiting_keys(0), 0u);
    EXPECT_FALSE(controls->behind(0, now()));
}

TEST_F(Control, ASilentStationIsBehindAndARefusalIsSaid) {
    signing_station refusing;
    refusing.refuse = 1;
    start({add(0x5001, refusing), {{}, ipx::loopback_node(0x5999)}});
    run_for(100ms);
    controls->take(0);
    controls->take(1);
    for (char c : std::string("echo hi\r")) controls->type(1, {0x10, static_cast<std::uint8_t>(c)});
    run_for(2s);
    EXPECT_TRUE(controls->behind(1, now())) << "keys typed two seconds ago and not taken";
    EXPECT_EQ(controls->state(0), watch::control_state::refused);
    EXPECT_EQ(controls->words(0, now()), "control refused: not enabled");
    EXPECT_EQ(controls->state(1), watch::control_state::asking);
    EXPECT_NE(controls->words(1, now()).find("8 keys wait"), std::string::npos) << controls->words(1, now());
}

TEST_F(Control, KeysAStationDoesNotTakeAreDroppedAndSaidNeverTypedLater) {
    signing_station s;
    start({add(0x5001, s)});
    run_for(100ms);
    controls->take(0);
    run_for(500ms);
    ASSERT_EQ(controls->state(0), watch::control_state::in_control);
    s.silent = true;  // the station stops answering
    for (char c : std::string("rm -rf x\r")) controls->type(0, {0x10, static_cast<std::uint8_t>(c)});
    run_for(watch::station_controls::drop_after + 500ms);
    EXPECT_EQ(controls->dropped(0), 9u);
    EXPECT_NE(controls->words(0, now()).find("NOT ANSWERING: 9 keys dropped"), std::string::npos) << controls->words(0, now());
    s.silent = false;  // back: control is asked for again, and nothing dropped lands
    run_for(2s);
    EXPECT_EQ(controls->state(0), watch::control_state::in_control);
    EXPECT_TRUE(s.typed.empty()) << s.typed.size() << " dropped keys typed after all";
    controls->type(0, {0x1E, 'a'});
    run_for(500ms);
    ASSERT_EQ(s.typed.size(), 1u);
    EXPECT_EQ(s.typed[0].ascii, 'a');
    EXPECT_EQ(controls->dropped(0), 0u) << "told until the next key";
}

}  // namespace
