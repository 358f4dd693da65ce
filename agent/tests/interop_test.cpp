// kestro-agent against a Noise implementation none of us wrote: libp2p's Noise module, in node
// (noise/tests/interop/agent_peer.mjs), opens a session with the real agent over UDP and reads
// the station's status inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/tests/harness.hpp"
#include "tests/support/node_peer.hpp"

namespace {

using namespace agent_test;
namespace fs = std::filesystem;

TEST(AgentInterop, Libp2pNoiseOpensASessionWithTheAgentAndReadsItsStatus) {
    if (!testsupport::on_path("node") || !testsupport::on_path("npm")) GTEST_SKIP() << "node and npm are not installed";
    ASSERT_TRUE(fs::exists(std::string(KESTRO_NOISE_INTEROP_DIR) + "/node_modules"))
        << "the peer's packages are missing: the test noise.interop_install installs them";
    const fs::path dir = fs::temp_directory_path() / ("kestro_interop_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    testsupport::node_peer peer(std::string(KESTRO_NOISE_INTEROP_DIR) + "/agent_peer.mjs", {});
    const std::string console_key = peer.expect("static");
    ASSERT_EQ(console_key.size(), 64u);
    // The peer's key in the authorised consoles, in base64 as the file holds it.
    std::string binary;
    for (std::size_t i = 0; i < 64; i += 2) binary += static_cast<char>(std::stoi(console_key.substr(i, 2), nullptr, 16));
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < binary.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(binary[i]);
        const unsigned b = i + 1 < binary.size() ? static_cast<unsigned char>(binary[i + 1]) : 0;
        const unsigned c = i + 2 < binary.size() ? static_cast<unsigned char>(binary[i + 2]) : 0;
        base64 += alphabet[a >> 2];
        base64 += alphabet[(a & 3) << 4 | b >> 4];
        base64 += i + 1 < binary.size() ? alphabet[(b & 15) << 2 | c >> 6] : '=';
        base64 += i + 2 < binary.size() ? alphabet[c & 63] : '=';
    }
    std::ofstream((dir / "consoles").string()) << "kestro-x25519 " << base64 << " libp2p-noise\n";

    agent_process agent({"--port", "0", "--station-key", (dir / "station.key").string(), "--authorised-consoles",
                         (dir / "consoles").string(), "--demo", "--mode", "7"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const std::string node_hex = hex(agent.address());
    ASSERT_TRUE(peer.send_line("agent " + std::to_string(std::stoi(node_hex.substr(8, 4), nullptr, 16))));
    EXPECT_EQ(peer.expect("station").size(), 64u);
    const std::string confirmation = peer.expect("confirmation");
    EXPECT_EQ(confirmation.substr(0, 4), "3307") << "a status reply, mode 7: " << confirmation;
    const std::string reply = peer.expect("reply");
    EXPECT_EQ(reply.substr(0, 4), "3307") << reply;
    EXPECT_EQ(reply.size(), 20u);
    fs::remove_all(dir);
}

}  // namespace
