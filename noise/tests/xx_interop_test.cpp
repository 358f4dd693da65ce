// Our handshake against a Noise implementation none of us wrote (libp2p's, in node; see
// interop/peer.mjs), in both roles: the handshake completes, each side learns the other's real
// static key, both reach the same handshake hash, and a transport message goes each way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "noise/xx_handshake.hpp"
#include "tests/support/node_peer.hpp"

namespace noise {
void PrintTo(role side, std::ostream* out) { *out << (side == role::initiator ? "initiator" : "responder"); }
}  // namespace noise

namespace {

using byte_string = std::vector<std::uint8_t>;

std::string to_hex(noise::bytes b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

byte_string from_hex(const std::string& hex) {
    byte_string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class AgainstLibp2pNoise : public testing::TestWithParam<noise::role> {
protected:
    void SetUp() override {
        if (!testsupport::on_path("node") || !testsupport::on_path("npm")) GTEST_SKIP() << "node and npm are not installed";
        ASSERT_TRUE(std::filesystem::exists(std::string(KESTRO_NOISE_INTEROP_DIR) + "/node_modules"))
            << "the peer's packages are missing: the test noise.interop_install installs them";
        ASSERT_TRUE(noise::start());
    }
};

TEST_P(AgainstLibp2pNoise, HandshakeCompletesAndTransportMessagesGoBothWays) {
    const noise::role ours = GetParam();
    const byte_string prologue{'k', 'e', 's', 't', 'r', 'o', '-', 'i', 'n', 't', 'e', 'r', 'o', 'p'};
    testsupport::node_peer peer(std::string(KESTRO_NOISE_INTEROP_DIR) + "/peer.mjs",
                                {ours == noise::role::initiator ? "responder" : "initiator", to_hex(prologue)});
    const byte_string peer_static = from_hex(peer.expect("static"));
    const noise::key_pair keys = noise::generate_key_pair();
    noise::xx_handshake handshake(ours, prologue, keys);

    for (int i = 0; i < 3; ++i) {
        if (handshake.my_turn()) {
            const auto message = handshake.write_message({});
            ASSERT_TRUE(message) << "message " << i;
            ASSERT_TRUE(peer.send_line(to_hex(*message)));
        } else {
            const auto payload = handshake.read_message(from_hex(peer.expect("message")));
            ASSERT_TRUE(payload) << "message " << i << " from the node peer did not read";
            EXPECT_TRUE(payload->empty());
        }
    }
    ASSERT_TRUE(handshake.finished());
    EXPECT_EQ(peer.expect("remote"), to_hex(keys.public_key));
    ASSERT_TRUE(handshake.remote_static());
    EXPECT_EQ(byte_string(handshake.remote_static()->begin(), handshake.remote_static()->end()), peer_static);
    EXPECT_EQ(peer.expect("hash"), to_hex(handshake.handshake_hash()));

    noise::transport_states transport = handshake.split();
    const std::string ping = "ping from kestro";
    const auto sealed = transport.send.encrypt_with_ad({}, byte_string(ping.begin(), ping.end()));
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(peer.send_line(to_hex(*sealed)));
    const auto answer = transport.receive.decrypt_with_ad({}, from_hex(peer.expect("message")));
    ASSERT_TRUE(answer) << "the node peer's transport message did not decrypt";
    EXPECT_EQ(std::string(answer->begin(), answer->end()), "echo: " + ping);
}

INSTANTIATE_TEST_SUITE_P(Noise, AgainstLibp2pNoise, testing::Values(noise::role::initiator, noise::role::responder),
                         [](const testing::TestParamInfo<noise::role>& info) {
                             return std::string(info.param == noise::role::initiator ? "we_initiate" : "we_respond");
                         });

}  // namespace
