// The station's side of a Noise_XX_25519_ChaChaPoly_SHA256 handshake as KAGENT.COM computes
// it, inside DOS: CRYPTEST.COM walks the responder's tokens with the agent's own symmetric
// state (noise.inc) over message 1 and message 3 and writes message 2, message 3's payload,
// the initiator's static key, the handshake hash and Split's two keys.  Checked against the
// vectors published for this protocol (cacophony's and snow's), the session of the protocol
// document, and random handshakes with the noise library (on libsodium) as the initiator.
#include <sodium.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "dosagent/tests/crypto_cases.hpp"
#include "dosagent/tests/station_fixture.hpp"
#include "noise/xx_handshake.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

// A handshake for CRYPTEST.COM's "N" case, with what the line must hold.
struct Handshake {
    std::string name;
    Bytes prologue, responder_static, responder_ephemeral, payload2, message1, message3;
    Bytes message2, payload3, initiator_static, hash;  // empty: not known beforehand
    // Transport messages under Split's keys, in the order sent: who sends, payload,
    // ciphertext (each side's nonce counts from 0).
    struct Transport {
        bool from_initiator;
        Bytes payload, ciphertext;
    };
    std::vector<Transport> transport;
    bool refused = false;  // message 3 must not read
};

CryptoCase case_of(const Handshake& h) {
    return {h.name, 'N', {h.prologue, concat(concat(h.responder_static, h.responder_ephemeral), h.payload2),
                          h.message1, h.message3}, "", ""};
}

noise::key key_of(const Bytes& bytes) {
    noise::key k{};
    std::copy_n(bytes.begin(), k.size(), k.begin());
    return k;
}

Bytes bytes_of(const noise::key& k) { return Bytes(k.begin(), k.end()); }

Bytes sealed(const Bytes& key, std::uint64_t n, const Bytes& ad, const Bytes& plaintext) {
    Bytes out(plaintext.size() + noise::tag_size);
    noise::encrypt(key_of(key), n, ad, plaintext, out);
    return out;
}

// The published vectors of noise/tests/vectors/: blocks of "field value" lines.
std::vector<Handshake> published_handshakes() {
    std::ifstream file(KESTRO_NOISE_VECTORS);
    std::vector<Handshake> out;
    std::map<std::string, std::string> fields;
    std::vector<std::pair<Bytes, Bytes>> messages;
    const auto finish = [&] {
        if (fields.empty()) return;
        Handshake h;
        h.name = fields["source"];
        h.prologue = unhex(fields["resp_prologue"]);
        h.responder_static = unhex(fields["resp_static"]);
        h.responder_ephemeral = unhex(fields["resp_ephemeral"]);
        h.message1 = messages.at(0).second;
        h.payload2 = messages.at(1).first;
        h.message2 = messages.at(1).second;
        h.message3 = messages.at(2).second;
        h.payload3 = messages.at(2).first;
        h.initiator_static = bytes_of(noise::key_pair_from_secret(key_of(unhex(fields["init_static"]))).public_key);
        h.hash = unhex(fields["handshake_hash"]);
        for (std::size_t i = 3; i < messages.size(); ++i)
            h.transport.push_back({i % 2 == 0, messages[i].first, messages[i].second});  // turns go on
        out.push_back(h);
        fields.clear();
        messages.clear();
    };
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) {
            finish();
            continue;
        }
        if (line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, value, ciphertext;
        words >> name >> value >> ciphertext;
        if (name == "message")
            messages.emplace_back(unhex(value), unhex(ciphertext));
        else
            fields[name] = value;
    }
    finish();
    return out;
}

Bytes counting(std::uint8_t from, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}

Bytes part(const Bytes& bytes, std::size_t from, std::size_t size) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + size));
}

class DosNoise : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_TRUE(noise::start());
    }

    // Runs the handshakes in DOS and checks each line: message 2, message 3's payload, the
    // initiator's static key and the handshake hash where known, and Split's keys through
    // the transport messages they must seal.
    static void check(const std::vector<Handshake>& handshakes) {
        std::vector<CryptoCase> cases;
        for (const auto& h : handshakes) cases.push_back(case_of(h));
        const auto lines = run_cryptest(station->dir, cases, 60s);
        ASSERT_EQ(lines.size(), cases.size()) << "CRYPTEST did not write a line for every case";
        for (std::size_t i = 0; i < handshakes.size(); ++i) {
            const Handshake& h = handshakes[i];
            SCOPED_TRACE(h.name);
            if (h.refused) {
                EXPECT_EQ(lines[i], "-");
                continue;
            }
            const Bytes line = unhex(lines[i]);
            const std::size_t message2_size = 96 + h.payload2.size();
            const std::size_t payload3_size = h.message3.size() - 64;
            ASSERT_EQ(line.size(), message2_size + payload3_size + 4 * 32) << lines[i];
            const Bytes keys = part(line, line.size() - 64, 64);
            if (!h.message2.empty()) {
                EXPECT_EQ(hex(part(line, 0, message2_size)), hex(h.message2)) << "message 2";
            }
            EXPECT_EQ(hex(part(line, message2_size, payload3_size)), hex(h.payload3)) << "message 3's payload";
            EXPECT_EQ(hex(part(line, message2_size + payload3_size, 32)), hex(h.initiator_static));
            if (!h.hash.empty()) {
                EXPECT_EQ(hex(part(line, line.size() - 96, 32)), hex(h.hash)) << "handshake hash";
            }
            std::uint64_t initiator_n = 0, responder_n = 0;
            for (const auto& t : h.transport) {
                const Bytes key = part(keys, t.from_initiator ? 0 : 32, 32);
                const std::uint64_t n = t.from_initiator ? initiator_n++ : responder_n++;
                EXPECT_EQ(hex(sealed(key, n, {}, t.payload)), hex(t.ciphertext))
                    << "a transport message under Split's " << (t.from_initiator ? "first" : "second") << " key";
            }
        }
    }

    Bytes random_bytes(std::size_t size) {
        Bytes bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
        return bytes;
    }

    std::mt19937 random_{26};
};

TEST_F(DosNoise, ResponderMatchesThePublishedVectors) {
    auto handshakes = published_handshakes();
    ASSERT_EQ(handshakes.size(), 2u) << "cacophony's and snow's vectors in " << KESTRO_NOISE_VECTORS;

    // The protocol document's session: the station's keys 21h... and 61h..., empty payloads.
    const Bytes initiation = protocol_vector(KESTRO_PROTOCOL_DOC, "session-initiation");
    const Bytes response = protocol_vector(KESTRO_PROTOCOL_DOC, "session-response");
    const Bytes completion = protocol_vector(KESTRO_PROTOCOL_DOC, "session-completion");
    const Bytes confirmation = protocol_vector(KESTRO_PROTOCOL_DOC, "session-confirmation");
    const Bytes key_request = protocol_vector(KESTRO_PROTOCOL_DOC, "session-key-request");
    ASSERT_EQ(initiation.size(), 56u);
    ASSERT_EQ(response.size(), 108u);
    ASSERT_EQ(completion.size(), 72u);
    ASSERT_GT(confirmation.size(), 32u);
    ASSERT_GT(key_request.size(), 32u);
    Handshake session{"the protocol document's session", text("kestro-session-1"), counting(0x21, 32),
                      counting(0x61, 32), {}, part(initiation, 8, 32), part(completion, 8, 64),
                      part(response, 12, 96), {}, bytes_of(noise::key_pair_from_secret(key_of(counting(1, 32))).public_key),
                      protocol_vector(KESTRO_PROTOCOL_DOC, "session-handshake-hash"), {}};
    handshakes.push_back(session);
    check(handshakes);

    // The confirmation and the console's first request open under the keys DOS worked out.
    const auto lines = run_cryptest(station->dir, {case_of(session)}, 60s);
    ASSERT_EQ(lines.size(), 1u);
    const Bytes keys = part(unhex(lines[0]), unhex(lines[0]).size() - 64, 64);
    const auto opens = [](const Bytes& key, const Bytes& message) {
        Bytes out(message.size() - 32);
        return noise::decrypt(key_of(key), message[8] | message[9] << 8, part(message, 0, 16),
                              part(message, 16, message.size() - 16), out);
    };
    EXPECT_TRUE(opens(part(keys, 32, 32), confirmation)) << "the station's confirmation";
    EXPECT_TRUE(opens(part(keys, 0, 32), key_request)) << "the console's key request";
}

TEST_F(DosNoise, ResponderAgreesWithTheNoiseLibraryAndRefusesAlteredCompletions) {
    std::vector<Handshake> handshakes;
    for (const std::size_t payload_size : {0, 1, 15, 16, 17, 64, 200}) {
        const noise::key_pair initiator = noise::key_pair_from_secret(key_of(random_bytes(32)));
        const noise::key_pair initiator_e = noise::key_pair_from_secret(key_of(random_bytes(32)));
        const Bytes responder_s = random_bytes(32), responder_e = random_bytes(32);
        const Bytes prologue = random_bytes(payload_size % 40);
        noise::xx_handshake console(noise::role::initiator, prologue, initiator, initiator_e);
        noise::xx_handshake station(noise::role::responder, prologue,
                                    noise::key_pair_from_secret(key_of(responder_s)),
                                    noise::key_pair_from_secret(key_of(responder_e)));
        const Bytes payload1 = random_bytes(payload_size), payload2 = random_bytes(payload_size),
                    payload3 = random_bytes(payload_size);
        const auto message1 = console.write_message(payload1);
        ASSERT_TRUE(message1 && station.read_message(*message1));
        const auto message2 = station.write_message(payload2);
        ASSERT_TRUE(message2 && console.read_message(*message2));
        const auto message3 = console.write_message(payload3);
        ASSERT_TRUE(message3 && station.read_message(*message3));
        Handshake h{"a payload of " + std::to_string(payload_size) + " bytes", prologue, responder_s, responder_e,
                    payload2, *message1, *message3, *message2, payload3, bytes_of(initiator.public_key),
                    Bytes(console.handshake_hash().begin(), console.handshake_hash().end()), {}};
        auto console_keys = console.split();
        auto station_keys = station.split();
        for (const bool from_initiator : {true, false, true}) {
            const Bytes payload = random_bytes(payload_size + 3);
            Bytes ciphertext(payload.size() + noise::tag_size);
            auto& sender = from_initiator ? console_keys.send : station_keys.send;
            ASSERT_TRUE(sender.encrypt_with_ad({}, payload, ciphertext));
            h.transport.push_back({from_initiator, payload, ciphertext});
        }
        handshakes.push_back(h);

        // The same completion with one bit changed, in the static key or in the payload's tag.
        for (const std::size_t at : {std::size_t{5}, message3->size() - 1}) {
            Handshake altered = h;
            altered.name += ", message 3 altered at byte " + std::to_string(at);
            altered.message3[at] ^= 0x10;
            altered.refused = true;
            handshakes.push_back(altered);
        }
    }
    check(handshakes);
}

}  // namespace
}  // namespace dosagent
