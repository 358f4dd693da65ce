// The published test vectors for Noise_XX_25519_ChaChaPoly_SHA256 (vectors/, with their
// sources) run through both sides of our handshake: every message must come out byte for byte,
// be read back to its payload, and the transport messages after the handshake likewise.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "noise/xx_handshake.hpp"

namespace {

using byte_string = std::vector<std::uint8_t>;

byte_string from_hex(const std::string& hex) {
    byte_string out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

noise::key key_from_hex(const std::string& hex) {
    noise::key k{};
    const byte_string b = from_hex(hex);
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

struct message {
    byte_string payload;
    byte_string ciphertext;
};

struct published_vector {
    std::string source;
    std::map<std::string, std::string> fields;
    std::vector<message> messages;
};

std::vector<published_vector> load_vectors() {
    std::ifstream file(KESTRO_NOISE_VECTORS);
    std::vector<published_vector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, value, ciphertext;
        words >> name >> value;
        if (name == "source") {
            vectors.push_back({value, {}, {}});
        } else if (name == "message") {
            words >> ciphertext;
            vectors.back().messages.push_back({from_hex(value), from_hex(ciphertext)});
        } else {
            vectors.back().fields[name] = value;
        }
    }
    return vectors;
}

void PrintTo(const published_vector& v, std::ostream* out) { *out << v.source; }

std::string name_of(const testing::TestParamInfo<published_vector>& info) { return info.param.source; }

class PublishedVector : public testing::TestWithParam<published_vector> {};

TEST_P(PublishedVector, EveryMessageIsWrittenAndReadByteForByte) {
    const published_vector& v = GetParam();
    ASSERT_EQ(v.fields.at("protocol_name"), noise::protocol_name);
    ASSERT_GE(v.messages.size(), 4u) << "the vector must go on past the handshake";
    const byte_string init_prologue = from_hex(v.fields.at("init_prologue"));
    const byte_string resp_prologue = from_hex(v.fields.at("resp_prologue"));
    const auto init_static = noise::key_pair_from_secret(key_from_hex(v.fields.at("init_static")));
    const auto resp_static = noise::key_pair_from_secret(key_from_hex(v.fields.at("resp_static")));
    noise::xx_handshake initiator(noise::role::initiator, init_prologue, init_static,
                                  noise::key_pair_from_secret(key_from_hex(v.fields.at("init_ephemeral"))));
    noise::xx_handshake responder(noise::role::responder, resp_prologue, resp_static,
                                  noise::key_pair_from_secret(key_from_hex(v.fields.at("resp_ephemeral"))));

    for (std::size_t i = 0; i < 3; ++i) {
        noise::xx_handshake& writer = i % 2 == 0 ? initiator : responder;
        noise::xx_handshake& reader = i % 2 == 0 ? responder : initiator;
        const auto written = writer.write_message(v.messages[i].payload);
        ASSERT_TRUE(written) << "handshake message " << i;
        EXPECT_EQ(*written, v.messages[i].ciphertext) << "handshake message " << i;
        const auto read = reader.read_message(v.messages[i].ciphertext);
        ASSERT_TRUE(read) << "handshake message " << i;
        EXPECT_EQ(*read, v.messages[i].payload) << "handshake message " << i;
    }
    ASSERT_TRUE(initiator.finished());
    ASSERT_TRUE(responder.finished());
    EXPECT_EQ(initiator.handshake_hash(), responder.handshake_hash());
    if (v.fields.count("handshake_hash")) {
        const byte_string expected = from_hex(v.fields.at("handshake_hash"));
        EXPECT_EQ(byte_string(initiator.handshake_hash().begin(), initiator.handshake_hash().end()), expected);
    }
    EXPECT_EQ(initiator.remote_static(), resp_static.public_key);
    EXPECT_EQ(responder.remote_static(), init_static.public_key);

    noise::transport_states init_transport = initiator.split();
    noise::transport_states resp_transport = responder.split();
    for (std::size_t i = 3; i < v.messages.size(); ++i) {
        // The responder sends message 3, then the sides keep taking turns.
        noise::cipher_state& send = i % 2 == 1 ? resp_transport.send : init_transport.send;
        noise::cipher_state& receive = i % 2 == 1 ? init_transport.receive : resp_transport.receive;
        const auto sealed = send.encrypt_with_ad({}, v.messages[i].payload);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(*sealed, v.messages[i].ciphertext) << "transport message " << i;
        const auto opened = receive.decrypt_with_ad({}, v.messages[i].ciphertext);
        ASSERT_TRUE(opened) << "transport message " << i;
        EXPECT_EQ(*opened, v.messages[i].payload) << "transport message " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, PublishedVector, testing::ValuesIn(load_vectors()), name_of);

}  // namespace
