// The session's datagrams: one whole session from fixed keys, built byte for byte as the
// protocol document's test vectors give it and read back by the other side; what the readers
// refuse; the replay window.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "station/commands.hpp"
#include "station/replay_window.hpp"
#include "station/session_message.hpp"
#include "noise/xx_handshake.hpp"

namespace {

using station::session::byte_string;
namespace session = station::session;

std::string hex(std::span<const std::uint8_t> b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t x : b) out += {digits[x >> 4], digits[x & 15]};
    return out;
}

std::string only_hex(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(c));
    return out;
}

// The hex of the fenced block after "<!-- vector NAME -->" in the protocol document.
std::string vector_text(const std::string& name) {
    std::ifstream in(KESTRO_PROTOCOL_DOC);
    std::stringstream s;
    s << in.rdbuf();
    const std::string doc = s.str();
    const std::size_t mark = doc.find("<!-- vector " + name + " -->");
    if (mark == std::string::npos) return {};
    const std::size_t open = doc.find("```", mark);
    const std::size_t body = doc.find('\n', open) + 1;
    const std::size_t close = doc.find("```", body);
    return only_hex(doc.substr(body, close - body));
}

noise::key counting_key(std::uint8_t first) {
    noise::key k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(first + i);
    return k;
}

const station::socket_address console_address{0, 0, 0, 0, 0x7F, 0, 0, 1, 0x9C, 0x40, 0x87, 0xEA};
constexpr std::uint32_t console_index = 0x0A0B0C0D, station_index = 0x01020304;
const byte_string status_reply{'3', 0x03, 0, 0, 0, 0, 0, 0, 5, 2};
const byte_string key_request{'K', 'A', 0x10, 0, 0, 0, 3, 0, 0, 0, 0x18, 'o', 0x25, 'k', 0x1C, 0x0D};
const byte_string key_reply{'K', 0x03, 0x13, 0, 0, 0, 0, 0, 5, 2};

void expect_vector(const std::string& name, std::span<const std::uint8_t> built) {
    EXPECT_EQ(vector_text(name), hex(built)) << "vector " << name;
}

TEST(SessionVectors, AWholeSessionIsBuiltAsTheProtocolDocumentGivesIt) {
    ASSERT_TRUE(noise::start());
    const noise::bytes prologue(reinterpret_cast<const std::uint8_t*>(session::prologue.data()), session::prologue.size());
    noise::xx_handshake console(noise::role::initiator, prologue, noise::key_pair_from_secret(counting_key(0x01)),
                                noise::key_pair_from_secret(counting_key(0x41)));
    noise::xx_handshake station(noise::role::responder, prologue, noise::key_pair_from_secret(counting_key(0x21)),
                                noise::key_pair_from_secret(counting_key(0x61)));

    const byte_string initiation = session::initiation(console_index, *console.write_message({}), nullptr);
    expect_vector("session-initiation", initiation);
    ASSERT_EQ(session::kind_of(initiation), session::kind::initiation);
    ASSERT_TRUE(station.read_message(session::handshake_part(initiation)));

    const byte_string response = session::response(station_index, session::index_at(initiation, 4), *station.write_message({}));
    expect_vector("session-response", response);
    ASSERT_EQ(session::kind_of(response), session::kind::response);
    EXPECT_EQ(session::index_at(response, 8), console_index);
    ASSERT_TRUE(console.read_message(session::handshake_part(response)));

    const byte_string completion = session::completion(session::index_at(response, 4), *console.write_message({}));
    expect_vector("session-completion", completion);
    ASSERT_EQ(session::kind_of(completion), session::kind::completion);
    ASSERT_TRUE(station.read_message(session::handshake_part(completion)));
    expect_vector("session-handshake-hash", station.handshake_hash());

    auto console_keys = console.split();
    auto station_keys = station.split();
    const byte_string confirmation = session::seal(station_keys.send, console_index, 0, status_reply);
    expect_vector("session-confirmation", confirmation);
    const byte_string request = session::seal(console_keys.send, station_index, 0, key_request);
    expect_vector("session-key-request", request);
    const byte_string reply = session::seal(station_keys.send, console_index, 1, key_reply);
    expect_vector("session-key-reply", reply);

    const auto opened_request = session::open(station_keys.receive, request);
    ASSERT_TRUE(opened_request);
    EXPECT_EQ(opened_request->plaintext, key_request);
    const auto opened_confirmation = session::open(console_keys.receive, confirmation);
    const auto opened_reply = session::open(console_keys.receive, reply);
    ASSERT_TRUE(opened_confirmation && opened_reply);
    EXPECT_EQ(opened_confirmation->plaintext, status_reply);
    EXPECT_EQ(opened_reply->counter, 1u);
    EXPECT_EQ(opened_reply->plaintext, key_reply);

    // A message inside the session: the console's counter 1, the station's reply under its 2.
    const byte_string message_request = station::message_request(0x0102, "Hello");
    const byte_string message_reply{'M', 0x03, 0x02, 0x01, station::state_message_shown, 0, 0, 0, 5, 2};
    expect_vector("session-message-request", session::seal(console_keys.send, station_index, 1, message_request));
    expect_vector("session-message-reply", session::seal(station_keys.send, console_index, 2, message_reply));

    const session::cookie cookie = session::make_cookie(counting_key(0x81), console_address);
    const byte_string cookie_reply = session::cookie_reply(console_index, cookie);
    expect_vector("session-cookie-reply", cookie_reply);
    const byte_string with_cookie = session::initiation(console_index, session::handshake_part(initiation), &cookie);
    expect_vector("session-initiation-with-cookie", with_cookie);
    EXPECT_TRUE(session::cookie_mac_valid(with_cookie, cookie));
    EXPECT_FALSE(session::cookie_mac_valid(initiation, cookie));
}

TEST(SessionMessages, TransportMessagesThatAreChangedOrMisdirectedDoNotOpen) {
    ASSERT_TRUE(noise::start());
    noise::cipher_state sender(counting_key(3)), receiver(counting_key(3)), other(counting_key(4));
    const byte_string plaintext{'1', 'A', 0, 2, 0, 0xB8, 0, 2, 0, 0};
    const byte_string sealed = session::seal(sender, 7, 5, plaintext);
    ASSERT_TRUE(session::open(receiver, sealed));
    struct change {
        const char* what;
        std::size_t at;
    };
    for (const change c : {change{"the receiver index", 4}, change{"the counter", 8}, change{"the record", 17},
                           change{"the tag", sealed.size() - 1}}) {
        byte_string changed = sealed;
        changed[c.at] ^= 1;
        EXPECT_FALSE(session::open(receiver, changed)) << c.what;
    }
    EXPECT_FALSE(session::open(other, sealed)) << "another session's keys";
}

TEST(SessionMessages, OnlyTheFiveFormsAtTheirSizesAreSessionMessages) {
    struct sample {
        byte_string data;
        std::optional<session::kind> expected;
    };
    auto of = [](std::uint8_t type, std::size_t size) {
        byte_string d(size, 0);
        d[0] = type;
        d[1] = 'N';
        return d;
    };
    byte_string reserved_set = of(1, 56);
    reserved_set[3] = 1;
    const sample samples[] = {
        {of(1, 56), session::kind::initiation},    {of(1, 57), std::nullopt},
        {of(2, 108), session::kind::response},     {of(3, 72), session::kind::completion},
        {of(4, 32), session::kind::transport},     {of(4, 31), std::nullopt},
        {of(4, 600), session::kind::transport},    {of(5, 24), session::kind::cookie_reply},
        {of(6, 24), std::nullopt},                 {reserved_set, std::nullopt},
        {byte_string{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},  // a plain status request
        {byte_string{1, 'N'}, std::nullopt},
    };
    for (const sample& s : samples) EXPECT_EQ(session::kind_of(s.data), s.expected) << hex(s.data).substr(0, 8);
}

TEST(ReplayWindow, TakesEachCounterOnceAndRefusesWhatIsTooOld) {
    session::replay_window w;
    EXPECT_TRUE(w.fresh(0));
    w.mark(0);
    EXPECT_FALSE(w.fresh(0));
    // Out of order within the window is fine, each once.
    for (std::uint64_t c : {5u, 3u, 4u, 1u, 2u}) {
        EXPECT_TRUE(w.fresh(c)) << c;
        w.mark(c);
        EXPECT_FALSE(w.fresh(c)) << c;
    }
    w.mark(200);
    EXPECT_FALSE(w.fresh(72)) << "128 behind the highest is too old";
    EXPECT_TRUE(w.fresh(73)) << "127 behind is still told";
    w.mark(73);
    EXPECT_FALSE(w.fresh(73));
    w.mark(265);  // a jump of 65 keeps what is still inside
    EXPECT_FALSE(w.fresh(200));
    EXPECT_TRUE(w.fresh(199));
    EXPECT_FALSE(w.fresh(137)) << "128 behind 265";
    w.mark(1000000);
    EXPECT_TRUE(w.fresh(999999));
    EXPECT_FALSE(w.fresh(265));
}

}  // namespace
