// The console's requests with and without KESTRO_KEY_FILE: byte for byte the plain ones without
// it; signed, and answered only by signed replies to the request just sent, with it; nothing at
// all sent when the key file cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "auth/key_file.hpp"
#include "station/signed_form.hpp"
#include "link/signing.hpp"
#include "link/tests/agent_fixture.hpp"

namespace {

using link_test::AgentFixture;
namespace fs = std::filesystem;

const ipx::node_address signed_node = ipx::loopback_node(0x5555);

class SigningTest : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        dir_ = fs::temp_directory_path() / ("kestro_link_signing_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        key_path_ = (dir_ / "console.key").string();
        std::string error;
        ASSERT_TRUE(auth::write_new_key(key_path_, error)) << error;
        key_ = *auth::load_key(key_path_, error);
        net->add_peer(signed_node, [this](const ipx::test_network::datagram& d, ipx::test_network& n) { answer_signed(d, n); });
        ::unsetenv(nodelink::key_file_variable);
        nodelink::reset_signing();
    }
    void TearDown() override {
        ::unsetenv(nodelink::key_file_variable);
        nodelink::reset_signing();
        fs::remove_all(dir_);
        AgentFixture::TearDown();
    }
    void use_key(const std::string& path) {
        ::setenv(nodelink::key_file_variable, path.c_str(), 1);
        nodelink::reset_signing();
    }

    // A signing agent: checks the request's tag, answers with `reply_key`, echoing the counter
    // plus `counter_skew`.
    void answer_signed(const ipx::test_network::datagram& d, ipx::test_network& n) {
        const auto r = station::parse_signed_request(d.bytes);
        station::socket_address source{};
        std::copy(d.from.begin(), d.from.end(), source.begin() + 4);
        source[10] = 0x87, source[11] = 0xEA;
        if (!r || !station::request_tag_valid(d.bytes, *r, source, key_)) {
            ++refused;
            return;
        }
        ++served;
        const std::size_t data = station::reply_data_size(r->record[0]);
        std::vector<std::uint8_t> reply(30 + 10 + data + station::signed_overhead, 0);
        reply[0] = reply[1] = 0xFF;
        reply[5] = 4;
        std::copy(source.begin(), source.end(), reply.begin() + 6);
        station::socket_address self{};
        std::copy(signed_node.begin(), signed_node.end(), self.begin() + 4);
        self[10] = 0x87, self[11] = 0xE9;
        std::copy(self.begin(), self.end(), reply.begin() + 18);
        std::copy(r->record.begin(), r->record.end(), reply.begin() + 30);
        reply[31] = 0x03;
        for (std::size_t i = 0; i < data; ++i) reply[40 + i] = static_cast<std::uint8_t>(i ^ 0x5A);
        station::sign_reply(reply, data, reply_key.value_or(key_), self, r->counter + counter_skew);
        n.send(signed_node, d.from, reply);
    }

    fs::path dir_;
    std::string key_path_;
    auth::key key_{};
    std::optional<auth::key> reply_key;
    std::uint64_t counter_skew = 0;
    int served = 0, refused = 0;
};

// What the console put on the network (the peers' replies are there too).
std::vector<std::vector<std::uint8_t>> console_sent(const ipx::test_network& net) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& d : net.sent)
        if (d.from == link_test::console_node) out.push_back(d.bytes);
    return out;
}

std::vector<std::uint8_t> plain_request(std::initializer_list<std::uint8_t> record) {
    std::vector<std::uint8_t> p = {0xFF, 0xFF, 0x00, 40, 0x00, 0x04, 0, 0, 0, 0};
    p.insert(p.end(), link_test::agent_node.begin(), link_test::agent_node.end());
    p.insert(p.end(), {0x87, 0xE9, 0, 0, 0, 0});
    p.insert(p.end(), link_test::console_node.begin(), link_test::console_node.end());
    p.insert(p.end(), {0x87, 0xEA});
    p.insert(p.end(), record);
    return p;
}

TEST_F(SigningTest, WithoutAKeyTheRequestsAreThePlainOnesByteForByte) {
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        if (setting) ::setenv(nodelink::key_file_variable, setting, 1);
        nodelink::reset_signing();
        net->sent.clear();
        nodelink::ipxtimeout = 5;
        ASSERT_TRUE(nodelink::block_read(0xB800, 0x0200));
        nodelink::ping1time();
        const auto sent = console_sent(*net);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], plain_request({0x31, 0x41, 0x00, 0x02, 0x00, 0xB8, 0x00, 0x02, 0x00, 0x00}));
        EXPECT_EQ(sent[1], plain_request({0x33, 0x41, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(nodelink::active_target, 1);
    }
}

TEST_F(SigningTest, WithAKeyRequestsAreSignedAndOnlySignedRepliesCount) {
    use_key(key_path_);
    aim_at(signed_node);
    nodelink::ipxtimeout = 5;
    ASSERT_TRUE(nodelink::block_read(0xB800, 0x0200));
    const auto out = console_sent(*net).back();
    ASSERT_EQ(out.size(), 80u);
    EXPECT_EQ(out[31], 'S');
    EXPECT_EQ(nodelink::incoming_data[7], 7 ^ 0x5A);
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 1);
    EXPECT_EQ(nodelink::remotevideomode, 3);
    EXPECT_EQ(served, 2);
    EXPECT_EQ(refused, 0);

    // Replies that must not count: signed with another key, carrying another counter, or plain.
    auth::key other = key_;
    other[5] ^= 1;
    reply_key = other;
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 0) << "a reply signed with another key";
    EXPECT_FALSE(nodelink::block_read(0xB800, 0));
    reply_key.reset();
    counter_skew = 1;
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 0) << "a reply to another request";
    counter_skew = 0;
    aim_at(link_test::agent_node);  // the plain agent
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 0) << "a plain reply";
    aim_at(signed_node);
    nodelink::ping1time();
    EXPECT_EQ(nodelink::active_target, 1);
}

TEST_F(SigningTest, AKeyFileThatCannotBeUsedSendsNothing) {
    ::chmod(key_path_.c_str(), 0644);
    for (const std::string& path : {key_path_, (dir_ / "missing.key").string()}) {
        use_key(path);
        EXPECT_FALSE(nodelink::signing().key);
        EXPECT_FALSE(nodelink::signing().problem.empty());
        net->sent.clear();
        aim_at(signed_node);
        nodelink::ping1time();
        EXPECT_EQ(nodelink::active_target, 0);
        EXPECT_TRUE(console_sent(*net).empty()) << path;
    }
}

}  // namespace
