// Our handshake against a Noise implementation none of us wrote (libp2p's, in node; see
// interop/peer.mjs), in both roles: the handshake completes, each side learns the other's real
// static key, both reach the same handshake hash, and a transport message goes each way.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "noise/xx_handshake.hpp"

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

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// node running peer.mjs, with its standard input and output on pipes.
class node_peer {
public:
    node_peer(const std::string& role, const std::string& prologue_hex) {
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[1]);
            ::close(from_child[0]);
            const std::string script = std::string(KESTRO_NOISE_INTEROP_DIR) + "/peer.mjs";
            ::execlp("node", "node", script.c_str(), role.c_str(), prologue_hex.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ~node_peer() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void send(noise::bytes message) {
        const std::string line = to_hex(message) + "\n";
        ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The value of the next line, which must start with `word`; empty on a deadline or another word.
    std::string expect(const std::string& word) {
        const std::string line = next_line();
        if (line.rfind(word + " ", 0) != 0) {
            ADD_FAILURE() << "expected \"" << word << " ...\" from the node peer, got \"" << line << "\"";
            return {};
        }
        return line.substr(word.size() + 1);
    }

private:
    std::string next_line() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (true) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "(no answer in time)";
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return "(the node peer ended)";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

class AgainstLibp2pNoise : public testing::TestWithParam<noise::role> {
protected:
    void SetUp() override {
        if (!on_path("node") || !on_path("npm")) GTEST_SKIP() << "node and npm are not installed";
        ASSERT_TRUE(std::filesystem::exists(std::string(KESTRO_NOISE_INTEROP_DIR) + "/node_modules"))
            << "the peer's packages are missing: the test noise.interop_install installs them";
        ASSERT_TRUE(noise::start());
    }
};

TEST_P(AgainstLibp2pNoise, HandshakeCompletesAndTransportMessagesGoBothWays) {
    const noise::role ours = GetParam();
    const byte_string prologue{'k', 'e', 's', 't', 'r', 'o', '-', 'i', 'n', 't', 'e', 'r', 'o', 'p'};
    node_peer peer(ours == noise::role::initiator ? "responder" : "initiator", to_hex(prologue));
    const byte_string peer_static = from_hex(peer.expect("static"));
    const noise::key_pair keys = noise::generate_key_pair();
    noise::xx_handshake handshake(ours, prologue, keys);

    for (int i = 0; i < 3; ++i) {
        if (handshake.my_turn()) {
            const auto message = handshake.write_message({});
            ASSERT_TRUE(message) << "message " << i;
            peer.send(*message);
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
    peer.send(*sealed);
    const auto answer = transport.receive.decrypt_with_ad({}, from_hex(peer.expect("message")));
    ASSERT_TRUE(answer) << "the node peer's transport message did not decrypt";
    EXPECT_EQ(std::string(answer->begin(), answer->end()), "echo: " + ping);
}

INSTANTIATE_TEST_SUITE_P(Noise, AgainstLibp2pNoise, testing::Values(noise::role::initiator, noise::role::responder),
                         [](const testing::TestParamInfo<noise::role>& info) {
                             return std::string(info.param == noise::role::initiator ? "we_initiate" : "we_respond");
                         });

}  // namespace
