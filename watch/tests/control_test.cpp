// Polling and control inside secure sessions on the in-process test network with the headless
// PC's clock: only replies opened in the session count, no key goes out before the probe is
// acknowledged, keys reach a station that loses requests and replies once each, in order, and
// the session is renewed on schedule with the station served in it throughout.
#include "watch/stations/control.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "auth/identity.hpp"
#include "auth/key_lists.hpp"
#include "station/key_sequence.hpp"
#include "station/record.hpp"
#include "station/session_responder.hpp"
#include "ipx/test_network.hpp"
#include "pc/headless.hpp"

namespace {

using namespace std::chrono_literals;
using watch::clock;

const ipx::node_address watcher_node = ipx::loopback_node(0x9000);

// A station that takes sessions from the watcher and answers inside them, typing keys into
// `typed`; it answers plain status requests and block reads as every agent does.
struct session_station {
    noise::key_pair identity = noise::generate_key_pair();
    std::unique_ptr<station::session::responder> responder;
    bool plain_replies = false;    // answers requests of the session in the plain form instead
    bool silent = false;           // answers nothing at all
    int ignore_probes = 0;         // probes left unanswered first
    int lose_every = 0;            // every n-th request and every n-th reply of the session lost
    std::uint8_t refuse = 0;       // refuse key requests with this reason
    std::vector<station::key_press> typed;
    int keys_before_probe_answered = 0, requests = 0, replies = 0;
    int initiations = 0, plain_requests = 0;  // handshakes begun, requests outside a session
    bool probe_answered = false;
    station::key_intake intake;

    void authorise(const noise::key& console) {
        const std::string path = testing::TempDir() + "/watch-control-consoles-" + std::to_string(::getpid());
        std::ofstream(path) << auth::public_key_line(console, "watcher") << "\n";
        std::string error;
        station::session::responder_settings settings;
        settings.identity = identity;
        settings.consoles = *auth::authorised_consoles::load(path, error);
        std::remove(path.c_str());
        responder = std::make_unique<station::session::responder>(std::move(settings));
    }

    // The reply to a request's plaintext (record, then keys); empty for none.
    station::session::byte_string answer_request(station::session::bytes request) {
        station::session::byte_string reply(request.begin(), request.begin() + 10);
        reply[1] = 3;
        const std::uint8_t command = request[0];
        if (command == '1') reply.resize(10 + 512, 'x');
        if (command == 'K') {
            const std::uint16_t first = station::record_word(request.first(10), 2);
            std::vector<station::key_press> keys;
            for (std::size_t i = 10; i + 1 < request.size(); i += 2) keys.push_back({request[i], request[i + 1]});
            if (!keys.empty() && !probe_answered) ++keys_before_probe_answered;
            if (keys.empty() && ignore_probes > 0) return --ignore_probes, station::session::byte_string{};
            if (refuse) {
                reply[0] = '!';
                reply[2] = refuse;
            } else {
                const std::uint16_t e = intake.take(first, keys, [&](std::span<const station::key_press> k) {
                    typed.insert(typed.end(), k.begin(), k.end());
                    return k.size();
                });
                station::put_record_word(std::span(reply).first(10), 2, e);
                std::fill_n(reply.begin() + 4, 4, 0);
                if (keys.empty()) probe_answered = true;
            }
        }
        return reply;
    }

    // What goes back for datagram `d` (after its 30-byte header), each a packet's data.
    std::vector<std::vector<std::uint8_t>> answer(const ipx::test_network::datagram& d, pc::duration now) {
        namespace ss = station::session;
        if (silent || d.bytes.size() <= 30) return {};
        const auto data = std::span(d.bytes).subspan(30);
        const auto kind = ss::kind_of(data);
        if (!kind) {  // a plain status request or block read
            if (d.bytes.size() != 40 || (data[0] != '3' && data[0] != '1')) return {};
            ++plain_requests;
            return {answer_request(data)};
        }
        const bool transport = *kind == ss::kind::transport;
        if (*kind == ss::kind::initiation) ++initiations;
        if (transport && lose_every && ++requests % lose_every == 0) return {};
        ss::address from{};
        std::copy(d.from.begin(), d.from.end(), from.begin() + 4);
        from[10] = 0x87, from[11] = 0xEA;
        std::optional<ss::byte_string> plain_answer;
        bool unanswered = false;  // an ignored probe: no reply at all
        const auto outcome = responder->take(data, from, now, [&](const ss::request_context&, ss::bytes request) {
            auto r = answer_request(request);
            if (r.empty()) {
                unanswered = true;
                r = {'!', 3, 3, 0, 0, 0, 0, 0, 0, 0};  // the responder needs a reply; it is dropped
            }
            if (plain_replies) plain_answer = r;
            return r;
        });
        if (unanswered) return {};
        if (plain_answer && transport) return {*plain_answer};
        if (transport && lose_every && ++replies % lose_every == 0) return {};
        return {outcome.replies.begin(), outcome.replies.end()};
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
    station::address add(std::uint16_t port, session_station& s) {
        s.authorise(identity.public_key);
        const ipx::node_address node = ipx::loopback_node(port);
        net->add_peer(node, [this, &s](const ipx::test_network::datagram& d, ipx::test_network& n) {
            for (const auto& data : s.answer(d, host->now())) {
                std::vector<std::uint8_t> reply(30, 0);
                reply[0] = reply[1] = 0xFF;
                reply[2] = static_cast<std::uint8_t>((30 + data.size()) >> 8);
                reply[3] = static_cast<std::uint8_t>(30 + data.size());
                reply[5] = 4;
                std::copy_n(d.bytes.begin() + 18, 12, reply.begin() + 6);
                std::copy_n(d.bytes.begin() + 6, 12, reply.begin() + 18);
                reply.insert(reply.end(), data.begin(), data.end());
                n.send(d.to, d.from, reply);
            }
        });
        return {{}, node};
    }
    void start(std::vector<station::address> stations) {
        p = std::make_unique<watch::poller>(*socket, std::move(stations));
        p->use_sessions(identity, [](std::size_t, const noise::key&, std::string&) { return true; });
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
    noise::key_pair identity = noise::generate_key_pair();
    std::unique_ptr<ipx::test_network> net;
    std::unique_ptr<station::ipx_client> socket;
    std::unique_ptr<watch::poller> p;
    std::unique_ptr<watch::station_controls> controls;
};

TEST_F(Control, OnlyRepliesOpenedInTheSessionCount) {
    session_station good, plain;
    plain.plain_replies = true;
    start({add(0x5001, good), add(0x5002, plain)});
    run_for(2s);
    EXPECT_TRUE(p->status(0).in_session);
    EXPECT_EQ(p->status(0).state, watch::health::answering);
    EXPECT_TRUE(p->status(1).in_session);
    EXPECT_EQ(p->status(1).state, watch::health::silent) << "plain replies to requests in a session";
}

TEST_F(Control, KeysWaitForTheProbeAndArriveOnceInOrderOverLosses) {
    session_station s;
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

// A session is renewed by a handshake two minutes after it began, before the station stops
// taking it at three: over six and a half minutes the station answers every second, always
// inside a session, and a key typed after the renewals still arrives.
TEST_F(Control, TheSessionIsRenewedOnScheduleAndTheStationServedThroughout) {
    session_station s;
    start({add(0x5001, s)});
    run_for(2s);
    ASSERT_TRUE(p->status(0).in_session);
    EXPECT_EQ(s.initiations, 1);
    s.plain_requests = 0;  // (the first status request goes out beside the first handshake)
    for (int second = 2; second < 390; ++second) {
        run_for(1s);
        ASSERT_TRUE(p->status(0).in_session) << "at " << second << " s";
        ASSERT_EQ(p->status(0).state, watch::health::answering) << "at " << second << " s";
    }
    EXPECT_EQ(s.initiations, 4) << "at 0, 2, 4 and 6 minutes";
    EXPECT_EQ(s.plain_requests, 0) << "none once in a session";
    controls->take(0);
    const station::key_press k{0x1E, 'a'};
    controls->type(0, k);
    run_for(2s);
    EXPECT_EQ(s.typed, std::vector<station::key_press>{k});
}

TEST_F(Control, ASilentStationIsBehindAndARefusalIsSaid) {
    session_station refusing;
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
    session_station s;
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
