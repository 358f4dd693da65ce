// The console's requests inside secure sessions, against a station that speaks them on the
// test network's virtual clock: the handshake before the first ping, requests and replies
// sealed, the replies that do not count, the stations that take no session (and are asked in
// the plain form, as kestro-watch asks them), a restarted station, slow handshakes and rekeying.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "auth/identity.hpp"
#include "auth/key_lists.hpp"
#include "link/session_requests.hpp"
#include "link/sessions.hpp"
#include "link/tests/agent_fixture.hpp"
#include "station/address.hpp"
#include "station/session_responder.hpp"

namespace {

using link_test::AgentFixture;
namespace fs = std::filesystem;
namespace ss = station::session;

const ipx::node_address session_node = ipx::loopback_node(0x6666);

class SessionTest : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        dir_ = fs::temp_directory_path() / ("kestro_link_sessions_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string error;
        ASSERT_TRUE(auth::write_new_identity((dir_ / "console").string(), "console@test", error)) << error;
        console_key_ = auth::load_identity((dir_ / "console").string(), error)->public_key;
        station_identity_ = noise::generate_key_pair();
        ::setenv(nodelink::identity_variable, (dir_ / "console").c_str(), 1);
        ::setenv(nodelink::known_stations_variable, (dir_ / "known_stations").c_str(), 1);
        start_station(true);
        load_table();
        net->add_peer(session_node, [this](const ipx::test_network::datagram& d, ipx::test_network& n) { serve(d, n); });
        aim_at(session_node);
    }
    void TearDown() override {
        nodelink::reset_sessions();
        ::unsetenv(nodelink::identity_variable);
        ::unsetenv(nodelink::known_stations_variable);
        fs::remove_all(dir_);
        AgentFixture::TearDown();
    }

    // The console's table, read from the settings as the program reads them.
    void load_table() {
        std::string problem;
        nodelink::session_table* t = kestro_open_session_table(&problem);
        ASSERT_NE(t, nullptr) << problem;
        nodelink::reset_sessions(std::unique_ptr<nodelink::session_table>(t));
    }

    // A station that knows no session (as after a restart), authorising this console or not.
    void start_station(bool authorise) {
        const fs::path list = dir_ / "authorised";
        std::ofstream(list) << (authorise ? auth::public_key_line(console_key_, "console") : "# nobody") << "\n";
        std::string error;
        ss::responder_settings s;
        s.identity = station_identity_;
        s.consoles = *auth::authorised_consoles::load(list.string(), error);
        responder_ = std::make_unique<ss::responder>(std::move(s));
    }

    // The station's side: session messages to its responder, plain requests answered as the
    // scripted agent answers them (or not, for an agent that takes only sessions).
    void serve(const ipx::test_network::datagram& d, ipx::test_network& n) {
        if (d.bytes.size() <= 30) return;
        const std::span<const std::uint8_t> data = std::span(d.bytes).subspan(30);
        const auto kind = ss::kind_of(data);
        if (!kind) {
            ++plain_requests;
            if (answers_plain) reply(n, d.from, {data.begin(), data.end()}, std::chrono::nanoseconds{}, true);
            return;
        }
        if (!takes_sessions) return;
        ss::address from{};
        std::copy(d.from.begin(), d.from.end(), from.begin() + 4);
        from[10] = 0x87, from[11] = 0xEA;
        const auto outcome = responder_->take(data, from, pc::current_host().now(),
                                              [this](const ss::request_context&, ss::bytes request) {
                                                  ++sealed_requests;
                                                  return answer_of(request);
                                              });
        const auto now = pc::current_host().now();
        for (const auto& r : outcome.replies) {
            // A response takes its time when first computed, as on a DOS station; a repeat of
            // its initiation is answered once it is done, at once.
            if (*kind == ss::kind::initiation && r != last_response) {
                last_response = r;
                response_ready = now + response_delay;
                reply(n, d.from, r, response_delay, false);
            } else if (*kind != ss::kind::initiation || now >= response_ready) {
                reply(n, d.from, r, std::chrono::nanoseconds{}, false);
            }
        }
    }

    ss::byte_string answer_of(ss::bytes request) const {
        ss::byte_string out(request.begin(), request.begin() + 10);
        out[1] = mode;
        out[8] = 7, out[9] = 3;
        if (request[0] == '1') {
            const auto segment = static_cast<std::uint16_t>(request[4] | request[5] << 8);
            const auto offset = static_cast<std::uint16_t>(request[2] | request[3] << 8);
            for (int i = 0; i < 512; ++i) out.push_back(screen_byte(segment, static_cast<std::uint16_t>(offset + i)));
        }
        return out;
    }

    // Sends `data` (a plain request's record, answered here, or a session datagram) back.
    void reply(ipx::test_network& n, const ipx::node_address& to, ss::byte_string data, std::chrono::nanoseconds after,
               bool plain) {
        if (plain) data = answer_of(data), data[1] = plain_mode;
        std::vector<std::uint8_t> packet(30, 0);
        packet[0] = packet[1] = 0xFF;
        packet[2] = static_cast<std::uint8_t>((30 + data.size()) >> 8);
        packet[3] = static_cast<std::uint8_t>(30 + data.size());
        packet[5] = 4;
        std::copy(to.begin(), to.end(), packet.begin() + 10);
        packet[16] = 0x87, packet[17] = 0xEA;
        std::copy(session_node.begin(), session_node.end(), packet.begin() + 22);
        packet[28] = 0x87, packet[29] = 0xE9;
        packet.insert(packet.end(), data.begin(), data.end());
        if (after == std::chrono::nanoseconds{}) {
            n.send(session_node, to, packet);
            return;
        }
        pc::call_at(pc::current_host().now() + after, [this, to, packet] { net->send(session_node, to, packet); });
    }

    nodelink::session_view view() const { return nodelink::sessions().table->view(nodelink::target_station()); }

    // The console's datagrams of each kind, in order (plain requests as kind 0).
    std::vector<int> console_kinds() const {
        std::vector<int> out;
        for (const auto& d : net->sent) {
            if (d.from != link_test::console_node || d.bytes.size() <= 30) continue;
            const auto k = ss::kind_of(std::span(d.bytes).subspan(30));
            out.push_back(k ? static_cast<int>(*k) : 0);
        }
        return out;
    }

    bool wire_holds(std::span<const std::uint8_t> needle) const {
        return std::any_of(net->sent.begin(), net->sent.end(), [&](const auto& d) {
            return std::search(d.bytes.begin(), d.bytes.end(), needle.begin(), needle.end()) != d.bytes.end();
        });
    }

    fs::path dir_;
    noise::key console_key_{};
    noise::key_pair station_identity_;
    std::unique_ptr<ss::responder> responder_;
    bool takes_sessions = true, answers_plain = false;
    std::chrono::nanoseconds response_delay{};
    ss::byte_string last_response;
    std::chrono::nanoseconds response_ready{};
    std::uint8_t plain_mode = 0x13;
    int plain_requests = 0, sealed_requests = 0;
};

constexpr int plain = 0, initiation = 1, completion = 3, transport = 4;

// Without the setting (or with it empty) nothing is loaded and the requests are the plain ones.
TEST_F(AgentFixture, WithoutAnIdentityNothingIsLoadedAndTheRequestsArePlain) {
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        if (setting) ::setenv(nodelink::identity_variable, setting, 1);
        else ::unsetenv(nodelink::identity_variable);
        nodelink::reset_sessions();
        EXPECT_FALSE(nodelink::sessions().wanted);
        EXPECT_EQ(nodelink::sessions().table, nullptr);
        net->sent.clear();
        nodelink::ping1time();
        ASSERT_EQ(net->sent.size(), 2u);  // the request and the agent's answer
        EXPECT_EQ(net->sent[0].bytes.size(), 40u);
        EXPECT_EQ(nodelink::active_target, 1);
    }
    ::unsetenv(nodelink::identity_variable);
    nodelink::reset_sessions();
}

TEST_F(SessionTest, APingOpensASessionAndTheViewsBlockReadsGoInsideIt) {
    mode = 0x03;
    EXPECT_EQ(nodelink::ping1time(), 0);
    EXPECT_EQ(nodelink::active_target, 1);
    EXPECT_EQ(nodelink::remotevideomode, 0x03);
    EXPECT_EQ(view().standing, nodelink::session_standing::secure);
    EXPECT_TRUE(view().key_recorded);
    nodelink::ipxtimeout = 5;
    for (std::uint16_t offset = 0; offset < 4096; offset += 512) {
        ASSERT_TRUE(nodelink::block_read(0xB800, offset)) << offset;
        EXPECT_EQ(nodelink::incoming_data[9], screen_byte(0xB800, static_cast<std::uint16_t>(offset + 9)));
        EXPECT_EQ(nodelink::ipxcommand_listen.command[8], 7);  // the cursor, from the sealed reply
    }
    nodelink::ping1time();
    EXPECT_EQ(console_kinds(), (std::vector<int>{initiation, completion, transport, transport, transport, transport,
                                                  transport, transport, transport, transport, transport, transport}));
    EXPECT_EQ(plain_requests, 0);
    EXPECT_EQ(sealed_requests, 11);  // the confirmation's status, two pings, eight blocks
    // A wiretap finds none of the screen's bytes: the block at B800:0200 as the station holds it.
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 32; ++i) block.push_back(screen_byte(0xB800, static_cast<std::uint16_t>(0x200 + i)));
    EXPECT_FALSE(wire_holds(block));
    // The station's key is recorded as first met, and a second console trusts it.
    std::string error;
    auto known = auth::known_stations::load((dir_ / "known_stations").string(), error);
    ASSERT_TRUE(known) << error;
    EXPECT_EQ(known->check(station::network_text({}) + ":" + station::node_text(session_node), station_identity_.public_key),
              auth::known_stations::verdict::known);
}

TEST_F(SessionTest, ARequestInASessionIsAnsweredOnlyByARepliesOpenedInIt) {
    answers_plain = true;  // a forger answering every request in the plain form, from the station's address
    mode = 0x03;
    plain_mode = 0x13;
    nodelink::ping1time();
    ASSERT_EQ(view().standing, nodelink::session_standing::secure);
    nodelink::ipxtimeout = 5;
    for (int pass = 0; pass < 3; ++pass) {
        // The forged plain reply comes first; the console waits on for the sealed one.
        nodelink::ping1time();
        EXPECT_EQ(nodelink::active_target, 1);
        EXPECT_EQ(nodelink::remotevideomode, 0x03);
        ASSERT_TRUE(nodelink::block_read(0xB800, 0));
        EXPECT_EQ(nodelink::incoming_data[0], screen_byte(0xB800, 0));
    }
    takes_sessions = false;  // now only the forger answers
    nodelink::ipxtimeout = 5;
    EXPECT_FALSE(nodelink::block_read(0xB800, 0));
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 0);
}

// Stations that take no session from this console are asked in the plain form, as kestro-watch
// asks them, and the console can say why.
TEST_F(SessionTest, StationsWithoutASessionAreAskedPlainAndSayWhy) {
    using nodelink::session_standing;
    struct Case {
        const char* name;
        bool takes_sessions, authorised, key_changed, answers_plain;
        session_standing standing;
        bool answered;
    } cases[] = {
        {"agent_without_sessions", false, true, false, true, session_standing::no_answer, true},
        {"silent_station", false, true, false, false, session_standing::no_answer, false},
        {"console_not_authorised", true, false, false, true, session_standing::not_authorised, true},
        {"station_key_changed", true, true, true, true, session_standing::key_changed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        takes_sessions = c.takes_sessions;
        answers_plain = c.answers_plain;
        plain_mode = 0x12;
        if (!c.authorised) start_station(false);
        if (c.key_changed) {
            std::ofstream(dir_ / "known_stations")
                << station::network_text({}) << ":" << station::node_text(session_node) << " "
                << auth::public_key_line(noise::generate_key_pair().public_key, "") << "\n";
            load_table();
        }
        const std::uint32_t before = pc::ticks();
        nodelink::ping1time();
        EXPECT_EQ(view().standing, c.standing);
        EXPECT_EQ(nodelink::active_target, c.answered ? 1 : 0);
        if (c.answered) {
            EXPECT_EQ(nodelink::remotevideomode, 0x12);
        }
        // The handshake's wait and the plain ping's, at most.
        EXPECT_LE(pc::ticks() - before, 2u * nodelink::ping_timeout + 2);
        if (c.key_changed) {
            EXPECT_EQ(view().shown_fingerprint, auth::fingerprint(station_identity_.public_key));
            EXPECT_NE(view().known_fingerprint, view().shown_fingerprint);
        }
        // The next ping goes plain at once: no new handshake for a while (a silent station's
        // may still be sent again, with no wait).
        net->sent.clear();
        const std::uint32_t next = pc::ticks();
        nodelink::ping1time();
        const auto kinds = console_kinds();
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), plain);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), completion), 0);
        EXPECT_LE(pc::ticks() - next, nodelink::ping_timeout + 1u);
        TearDown();
    }
}

TEST_F(SessionTest, AStationThatRestartedGetsANewSessionAtTheNextPing) {
    nodelink::ping1time();
    ASSERT_EQ(view().standing, nodelink::session_standing::secure);
    start_station(true);  // the station forgot every session
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 0);  // its transport message named no session it holds
    net->sent.clear();
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 1);
    EXPECT_EQ(console_kinds(), (std::vector<int>{initiation, completion, transport}));
    EXPECT_EQ(plain_requests, 0);
}

// The handshake is waited for before the ping's own 18 ticks: at most 18 ticks for its first
// answer, then for as long as its retransmissions go on, so a slow station (a DOS agent
// computing its keys) gets its session; one slower still is asked plain until the session it
// completes late is up.
TEST_F(SessionTest, ASlowHandshakeIsWaitedForWithinItsOwnLimits) {
    struct Case {
        std::chrono::milliseconds response;
        bool first_ping_secure;
    } cases[] = {{std::chrono::milliseconds(700), true}, {std::chrono::milliseconds(1500), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.count());
        SetUp();
        answers_plain = true;
        response_delay = c.response;
        nodelink::ping1time();
        EXPECT_EQ(nodelink::active_target, 1);
        EXPECT_EQ(view().standing == nodelink::session_standing::secure, c.first_ping_secure);
        EXPECT_EQ(plain_requests, c.first_ping_secure ? 0 : 1);
        if (!c.first_ping_secure) {
            pc::delay(1000);  // the late response comes; the completion goes with the next ping
            nodelink::ping1time();
            nodelink::ping1time();
            EXPECT_EQ(view().standing, nodelink::session_standing::secure);
            EXPECT_EQ(nodelink::active_target, 1);
            EXPECT_EQ(nodelink::remotevideomode, mode);
        }
        TearDown();
    }
}

// A rekey is a handshake of its own before a ping, as the first one is (the console has one
// listen: a handshake's answer beside a request's would push one of them out).
TEST_F(SessionTest, ASessionIsRekeyedAfterTwoMinutes) {
    nodelink::ping1time();
    ASSERT_EQ(view().standing, nodelink::session_standing::secure);
    pc::delay(121 * 1000);
    net->sent.clear();
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 1);
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 1);
    EXPECT_EQ(console_kinds(), (std::vector<int>{initiation, completion, transport, transport}));
    EXPECT_EQ(responder_->sessions(), 2u);  // the new one and the one before it
    pc::delay(70 * 1000);                    // past the old one's end
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 1);
    EXPECT_EQ(plain_requests, 0);
}

}  // namespace
