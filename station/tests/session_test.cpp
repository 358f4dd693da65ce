// A console's initiator and a station's responder talking in memory: the session's life, and
// what recordings, forgeries, lost datagrams, an unlisted console, a changed station key, a
// flood of handshakes and one from a source that proved its address do to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "auth/identity.hpp"

#include "station/session_initiator.hpp"
#include "station/session_message.hpp"
#include "station/session_responder.hpp"

namespace {

namespace session = station::session;
using session::byte_string;
using namespace std::chrono_literals;

const session::address console_at{0, 0, 0, 0, 0x7F, 0, 0, 1, 0x9C, 0x40, 0x87, 0xEA};
const byte_string status_request{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0};
const byte_string reboot_request{'0', 'A', 0, 0, 0, 0, 0, 0, 0, 0};

session::address forged_source(std::uint32_t n) {
    session::address a = console_at;
    a[6] = static_cast<std::uint8_t>(n >> 16);
    a[7] = static_cast<std::uint8_t>(n >> 8);
    a[8] = static_cast<std::uint8_t>(n);
    return a;
}

auth::authorised_consoles listing(const noise::key& console) {
    const std::string path = testing::TempDir() + "/authorised-" + std::to_string(::getpid());
    std::ofstream out(path);
    out << auth::public_key_line(console, "test") << "\n";
    out.close();
    std::string error;
    auto list = auth::authorised_consoles::load(path, error);
    EXPECT_TRUE(list) << error;
    std::remove(path.c_str());
    return *list;
}

// A station that answers every request with its command code and counts the reboots it ran.
struct station_side {
    noise::key_pair identity = noise::generate_key_pair();
    std::unique_ptr<session::responder> responder;
    int reboots = 0;
    int requests = 0;

    explicit station_side(const noise::key& authorised, session::responder_settings tune = {}) { restart(authorised, tune); }
    void restart(const noise::key& authorised, session::responder_settings tune = {}) {
        tune.identity = identity;
        tune.consoles = listing(authorised);
        responder = std::make_unique<session::responder>(std::move(tune));
    }
    std::uint32_t last_session = 0;  // the session the last request came in
    bool answer_keys_later = false;   // key requests get no reply at once

    session::responder::outcome take(const byte_string& data, session::moment now, const session::address& from = console_at) {
        return responder->take(data, from, now, [this](const session::request_context& who, session::bytes request) {
            ++requests;
            last_session = who.session;
            if (request[0] == '0') ++reboots;
            if (request[0] == 'K' && answer_keys_later) return byte_string{};
            return byte_string{request[0], 3, 0, 0, 0, 0, 0, 0, 5, 2};
        });
    }
};

struct console_side {
    noise::key_pair identity = noise::generate_key_pair();
    std::optional<noise::key> known;  // the station key this console holds
    session::initiator initiator{identity, [this](const noise::key& k) {
                                     if (known && *known != k) return false;
                                     known = k;
                                     return true;
                                 }};
};

// Runs the handshake to its end, every datagram delivered; what the station sent, in order.
std::vector<byte_string> handshake(console_side& c, station_side& s, session::moment now) {
    std::vector<byte_string> from_station;
    std::vector<byte_string> to_station{c.initiator.start(now)};
    while (!to_station.empty()) {
        const byte_string next = to_station.front();
        to_station.erase(to_station.begin());
        for (const byte_string& reply : s.take(next, now).replies) {
            from_station.push_back(reply);
            for (auto& more : c.initiator.take(reply, now)) to_station.push_back(more);
        }
    }
    return from_station;
}

class Session : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(noise::start()); }
};

TEST_F(Session, ARequestIsAnsweredOnceAndARecordingReplayedAfterARestartDoesNothing) {
    console_side console;
    station_side station(console.identity.public_key);
    std::vector<byte_string> recording;  // everything the console sent, as a wiretap keeps it
    recording.push_back(console.initiator.start(0s));
    auto response = station.take(recording.back(), 0s).replies;
    ASSERT_EQ(response.size(), 1u);
    auto completion = console.initiator.take(response[0], 0s);
    ASSERT_EQ(completion.size(), 1u);
    recording.push_back(completion[0]);
    const auto confirmation = station.take(completion[0], 0s);
    EXPECT_EQ(confirmation.what, session::event::session_started);
    console.initiator.take(confirmation.replies.at(0), 0s);
    ASSERT_EQ(console.initiator.current(), session::initiator::state::established);
    EXPECT_EQ(console.initiator.confirmation()[0], '3');

    recording.push_back(console.initiator.seal_request(reboot_request));
    const auto answered = station.take(recording.back(), 1s);
    ASSERT_EQ(answered.replies.size(), 1u);
    EXPECT_EQ(console.initiator.open_reply(answered.replies[0]), (byte_string{'0', 3, 0, 0, 0, 0, 0, 0, 5, 2}));
    EXPECT_FALSE(console.initiator.open_reply(answered.replies[0])) << "a reply is taken once";
    EXPECT_EQ(station.reboots, 1);

    // The same request again in the same session: dropped as a replay.
    EXPECT_EQ(station.take(recording.back(), 2s).what, session::event::replayed);
    // The station restarts; the whole recording is sent again.
    station.restart(console.identity.public_key);
    for (const byte_string& datagram : recording) station.take(datagram, 3s);
    EXPECT_EQ(station.reboots, 1) << "a recorded reboot reboots at most once";
    EXPECT_EQ(station.responder->sessions(), 0u);
}

TEST_F(Session, AConsoleNotListedIsRefusedAndTold) {
    console_side console;
    station_side station(noise::generate_key_pair().public_key);
    handshake(console, station, 0s);
    EXPECT_EQ(console.initiator.current(), session::initiator::state::failed);
    EXPECT_EQ(console.initiator.why(), session::initiator::failure::not_authorised);
    EXPECT_EQ(station.responder->sessions(), 0u);
    EXPECT_EQ(station.requests, 0);
}

TEST_F(Session, AStationWhoseKeyChangedIsRefusedBeforeAnythingIsSent) {
    console_side console;
    station_side station(console.identity.public_key);
    console.known = noise::generate_key_pair().public_key;  // what the console met there before
    const auto sent = handshake(console, station, 0s);
    EXPECT_EQ(sent.size(), 1u) << "only the response: no completion went out";
    EXPECT_EQ(console.initiator.why(), session::initiator::failure::station_key_refused);
    EXPECT_EQ(console.initiator.station_key(), station.identity.public_key);
}

TEST_F(Session, LostDatagramsAreSentAgainWithoutASecondHandshake) {
    console_side console;
    station_side station(console.identity.public_key);
    const byte_string initiation = console.initiator.start(0s);
    station.take(initiation, 0s);  // its response is lost
    EXPECT_FALSE(console.initiator.due(100ms));
    const auto again = console.initiator.due(250ms);
    ASSERT_EQ(again, initiation) << "the same bytes";
    const auto response = station.take(*again, 250ms).replies;
    EXPECT_EQ(station.responder->handshakes_computed(), 1u);
    const auto completion = console.initiator.take(response.at(0), 260ms).at(0);
    station.take(completion, 260ms);  // the confirmation is lost
    const auto completion_again = console.initiator.due(600ms);
    ASSERT_EQ(completion_again, completion);
    console.initiator.take(station.take(*completion_again, 600ms).replies.at(0), 600ms);
    EXPECT_EQ(console.initiator.current(), session::initiator::state::established);

    console_side silent;
    silent.initiator.start(0s);
    for (auto t = 0ms; t <= 9000ms; t += 100ms) silent.initiator.due(t);
    EXPECT_EQ(silent.initiator.why(), session::initiator::failure::timed_out);
}

TEST_F(Session, ForgedHandshakesFromManySourcesAndFromTheConsolesAddressLeaveTheConsoleServed) {
    console_side console;
    station_side station(console.identity.public_key, {.handshakes_per_second = 50, .handshake_burst = 20});
    // A session already up, then the flood.
    handshake(console, station, 0s);
    ASSERT_EQ(console.initiator.current(), session::initiator::state::established);
    console_side forger;
    const byte_string forged = forger.initiator.start(0s);
    unsigned cookie_replies = 0, held_back = 0;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        const auto t = std::chrono::microseconds(1000000 + i * 10);  // 100,000 a second
        const auto o = station.take(forged, t, i % 2 ? forged_source(i) : console_at);
        cookie_replies += o.what == session::event::cookie_sent;
        held_back += o.what == session::event::held_back;
        // A forged transport message naming the console's session index.
        byte_string garbage = console.initiator.seal_request(status_request);
        garbage[20] ^= 0xFF;
        EXPECT_NE(station.take(garbage, t).what, session::event::answered);
    }
    EXPECT_LE(station.responder->handshakes_computed(), 1u + 20u + 50u / 5u) << "only the budget's worth";
    // Cookie replies have a budget of their own: past it, nothing is sent at all.
    EXPECT_GT(cookie_replies, 1000u);
    EXPECT_LE(cookie_replies, 2000u + 2000u / 5u + 1u);
    EXPECT_GT(held_back, 15000u);
    // The established session is served through it all.
    const auto answered = station.take(console.initiator.seal_request(status_request), 1200ms);
    ASSERT_EQ(answered.replies.size(), 1u);
    EXPECT_TRUE(console.initiator.open_reply(answered.replies[0]));

    // A new handshake from the real console, under load: a cookie reply, the initiation again
    // with its MAC, and the handshake is computed.
    session::initiator again(console.identity, [](const noise::key&) { return true; });
    const byte_string initiation = again.start(2s);
    for (int i = 0; i < 40; ++i) station.take(forged, 2s, forged_source(i));  // the handshake budget used up
    const auto cookie = station.take(initiation, 2s);
    ASSERT_EQ(cookie.what, session::event::cookie_sent);
    const auto with_mac = again.take(cookie.replies.at(0), 2s);
    ASSERT_EQ(with_mac.size(), 1u);
    const auto response = station.take(with_mac[0], 2s);
    ASSERT_EQ(response.replies.size(), 1u);
    const auto completion = again.take(response.replies[0], 2s);
    again.take(station.take(completion.at(0), 2s).replies.at(0), 2s);
    EXPECT_EQ(again.current(), session::initiator::state::established);
}

// Past the budget, a source that proved its address (it holds its cookie) sends initiations
// with its cookie's MAC, a new sender index each, 10,000 a second: the station computes only that
// source's own rate of them, and another console still gets its cookie and its session.
TEST_F(Session, ASourceWithItsCookieFloodingHandshakesGetsItsOwnRateAndLeavesOthersTheirs) {
    console_side console, flooder;
    station_side station(console.identity.public_key);
    const session::address flooder_at = forged_source(7);
    const byte_string first = flooder.initiator.start(0s);
    const byte_string message(session::handshake_part(first).begin(), session::handshake_part(first).end());
    std::optional<session::cookie> cookie;
    for (std::uint32_t index = 1; index < 100 && !cookie; ++index) {
        const auto o = station.take(session::initiation(index, message, nullptr), 0s, flooder_at);
        if (o.what == session::event::cookie_sent) cookie.emplace();
        if (cookie) std::copy_n(o.replies.at(0).begin() + 8, session::cookie_size, cookie->begin());
    }
    ASSERT_TRUE(cookie) << "the budget is used up and the flooder gets its cookie";
    const unsigned before = station.responder->handshakes_computed();
    unsigned held_back = 0;
    for (std::uint32_t n = 0; n < 20000; ++n) {
        const auto t = std::chrono::microseconds(100 * n);
        held_back += station.take(session::initiation(1000 + n, message, &*cookie), t, flooder_at).what ==
                     session::event::held_back;
    }
    // Two seconds: the global budget refilled (50 a second, a burst of 20) and the source's
    // own rate (10 a second, a burst of 5).
    const unsigned computed = station.responder->handshakes_computed() - before;
    EXPECT_LE(computed, 20u + 2 * 50u + 5u + 2 * 10u);
    EXPECT_GE(computed, 5u) << "a source that proved its address is never locked out";
    EXPECT_GE(held_back, 19000u);

    // The real console, from its own address, while the flood goes on.
    session::initiator opening(console.identity, [](const noise::key&) { return true; });
    std::vector<byte_string> to_station{opening.start(2s)};
    for (int step = 0; step < 8 && !to_station.empty(); ++step) {
        station.take(session::initiation(50000 + step, message, &*cookie), 2s, flooder_at);
        const byte_string next = to_station.front();
        to_station.erase(to_station.begin());
        for (const byte_string& reply : station.take(next, 2s).replies)
            for (auto& more : opening.take(reply, 2s)) to_station.push_back(more);
    }
    EXPECT_EQ(opening.current(), session::initiator::state::established);
}

TEST_F(Session, TransportMessagesFromAnotherAddressOrPastTheirTimeAreDropped) {
    console_side console;
    station_side station(console.identity.public_key);
    handshake(console, station, 0s);
    const byte_string request = console.initiator.seal_request(status_request);
    EXPECT_EQ(station.take(request, 1s, forged_source(9)).what, session::event::wrong_source);
    const auto late = station.take(console.initiator.seal_request(status_request), session::reject_after_time + 1s);
    EXPECT_TRUE(late.replies.empty());
    EXPECT_TRUE(late.what == session::event::expired || late.what == session::event::unknown_index);
    EXPECT_EQ(station.responder->sessions(), 0u);
}

// What a station sends unasked (the changes keys made) and a reply it gives later both open at
// the console in order, under the session's counters; nothing is sealed for a session gone.
TEST_F(Session, AStationSendsUnaskedAndAnswersLaterInsideTheSession) {
    console_side console;
    station_side station(console.identity.public_key);
    station.answer_keys_later = true;
    handshake(console, station, 0s);
    const byte_string keys{'K', 'A', 7, 0, 0, 0, 1, 0, 1, 0, 0x2C, 'z'};
    const auto asked = station.take(console.initiator.seal_request(keys), 1s);
    EXPECT_EQ(asked.what, session::event::answered);
    EXPECT_TRUE(asked.replies.empty()) << "answered later";

    const byte_string change{'C', 3, 0, 0, 0, 0xB8, 0, 2, 1, 0};
    const byte_string reply{'K', 3, 8, 0, 0, 0, 100, 0, 1, 0};
    const auto first = station.responder->seal_unasked(station.last_session, change, 1s);
    const auto second = station.responder->seal_unasked(station.last_session, reply, 1s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(console.initiator.open_reply(*first), change);
    EXPECT_EQ(console.initiator.open_reply(*second), reply);
    EXPECT_FALSE(console.initiator.open_reply(*second)) << "taken once";

    EXPECT_FALSE(station.responder->seal_unasked(station.last_session + 1, change, 1s)) << "no such session";
    EXPECT_FALSE(station.responder->seal_unasked(station.last_session, change, session::reject_after_time + 1s))
        << "past its time";
}

}  // namespace
