// How the handshake and the cipher states fail: every broken, replayed or out-of-turn message
// ends the handshake with nothing usable, and a refused decryption changes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "noise/xx_handshake.hpp"

namespace {

using byte_string = std::vector<std::uint8_t>;

const byte_string prologue{'k', 'e', 's', 't', 'r', 'o'};

struct pair_of_sides {
    noise::key_pair initiator_keys = noise::generate_key_pair();
    noise::key_pair responder_keys = noise::generate_key_pair();
    noise::xx_handshake initiator{noise::role::initiator, prologue, initiator_keys};
    noise::xx_handshake responder{noise::role::responder, prologue, responder_keys};
};

class Handshake : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(noise::start()); }
};

TEST_F(Handshake, CompletesBothWaysAndAgreesOnKeys) {
    pair_of_sides sides;
    const auto m0 = sides.initiator.write_message({});
    ASSERT_TRUE(m0 && sides.responder.read_message(*m0));
    const auto m1 = sides.responder.write_message({});
    ASSERT_TRUE(m1 && sides.initiator.read_message(*m1));
    const auto m2 = sides.initiator.write_message({});
    ASSERT_TRUE(m2 && sides.responder.read_message(*m2));
    EXPECT_EQ(m0->size(), noise::xx_handshake::message_size(0, 0));
    EXPECT_EQ(m1->size(), noise::xx_handshake::message_size(1, 0));
    EXPECT_EQ(m2->size(), noise::xx_handshake::message_size(2, 0));

    auto a = sides.initiator.split();
    auto b = sides.responder.split();
    const byte_string text{'e', 'c', 'h', 'o', ' ', 'o', 'k'};
    a.send.set_nonce(41);
    b.receive.set_nonce(41);
    const auto sealed = a.send.encrypt_with_ad({}, text);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(b.receive.decrypt_with_ad({}, *sealed), text);
    EXPECT_FALSE(a.receive.decrypt_with_ad({}, *sealed)) << "each direction has its own key";
}

// Each case breaks the run at one point; the side that meets the fault must fail and then
// refuse to go on.
struct fault {
    const char* name;
    std::function<bool(pair_of_sides&)> run;  // true when the fault was refused
};

bool tampered(pair_of_sides& s, std::size_t index, std::size_t byte) {
    auto m0 = s.initiator.write_message({});
    if (index == 0) (*m0)[byte] ^= 1;
    if (!s.responder.read_message(*m0)) return true;
    auto m1 = s.responder.write_message({});
    if (!m1) return s.responder.failed();
    if (index == 1) (*m1)[byte] ^= 1;
    if (!s.initiator.read_message(*m1)) return s.initiator.failed() && !s.initiator.write_message({});
    auto m2 = s.initiator.write_message({});
    if (index == 2) (*m2)[byte] ^= 1;
    return !s.responder.read_message(*m2) && s.responder.failed() && !s.responder.finished();
}

const fault faults[] = {
    {"ephemeral_of_message_0_changed", [](pair_of_sides& s) { return tampered(s, 0, 3); }},
    {"ephemeral_of_message_1_changed", [](pair_of_sides& s) { return tampered(s, 1, 0); }},
    {"static_key_of_message_1_changed", [](pair_of_sides& s) { return tampered(s, 1, 40); }},
    {"tag_of_message_1_changed", [](pair_of_sides& s) { return tampered(s, 1, 95); }},
    {"static_key_of_message_2_changed", [](pair_of_sides& s) { return tampered(s, 2, 5); }},
    {"tag_of_message_2_changed", [](pair_of_sides& s) { return tampered(s, 2, 63); }},
    {"responder_writes_first", [](pair_of_sides& s) { return !s.responder.write_message({}); }},
    {"initiator_reads_first",
     [](pair_of_sides& s) { return !s.initiator.read_message(byte_string(32, 9)); }},
    {"message_0_too_short", [](pair_of_sides& s) { return !s.responder.read_message(byte_string(31, 9)); }},
    {"message_2_cut_short",
     [](pair_of_sides& s) {
         s.responder.read_message(*s.initiator.write_message({}));
         s.initiator.read_message(*s.responder.write_message({}));
         auto m2 = *s.initiator.write_message({});
         m2.pop_back();
         return !s.responder.read_message(m2) && s.responder.failed();
     }},
    {"ephemeral_of_small_order",  // an all-zero point: the responder's DH refuses it
     [](pair_of_sides& s) {
         return s.responder.read_message(byte_string(32, 0)) && !s.responder.write_message({}) &&
                s.responder.failed();
     }},
    {"recorded_message_2_sent_to_a_new_responder",
     [](pair_of_sides& s) {
         const auto m0 = *s.initiator.write_message({});
         s.responder.read_message(m0);
         s.initiator.read_message(*s.responder.write_message({}));
         const auto m2 = *s.initiator.write_message({});
         // The recording, replayed: the new responder answers message 0 with a new ephemeral
         // key, so the recorded message 2 no longer decrypts.
         noise::xx_handshake fresh(noise::role::responder, prologue, s.responder_keys);
         return fresh.read_message(m0) && fresh.write_message({}) && !fresh.read_message(m2) &&
                !fresh.finished();
     }},
    {"different_prologues",
     [](pair_of_sides& s) {
         noise::xx_handshake other(noise::role::responder, byte_string{'x'}, s.responder_keys);
         other.read_message(*s.initiator.write_message({}));
         return !s.initiator.read_message(*other.write_message({}));
     }},
};

void PrintTo(const fault& f, std::ostream* out) { *out << f.name; }

class HandshakeFault : public Handshake, public testing::WithParamInterface<fault> {};

TEST_P(HandshakeFault, IsRefusedAndEndsTheHandshake) {
    pair_of_sides sides;
    EXPECT_TRUE(GetParam().run(sides));
}

INSTANTIATE_TEST_SUITE_P(Noise, HandshakeFault, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<fault>& info) { return std::string(info.param.name); });

TEST_F(Handshake, CipherStateKeepsItsNonceWhenDecryptionFailsAndRefusesTheLastNonce) {
    noise::key k{};
    k[0] = 7;
    noise::cipher_state sender(k), receiver(k);
    auto first = *sender.encrypt_with_ad({}, byte_string{1, 2, 3});
    auto forged = first;
    forged[0] ^= 0x80;
    EXPECT_FALSE(receiver.decrypt_with_ad({}, forged));
    EXPECT_EQ(receiver.nonce(), 0u);
    EXPECT_TRUE(receiver.decrypt_with_ad({}, first));
    EXPECT_FALSE(receiver.decrypt_with_ad({}, first)) << "the same nonce is not taken twice in order";

    sender.set_nonce(noise::cipher_state::max_nonce);
    EXPECT_FALSE(sender.encrypt_with_ad({}, byte_string{1}));
}

TEST_F(Handshake, RekeyChangesTheKeyTheSameWayOnBothSides) {
    noise::key k{};
    noise::cipher_state a(k), b(k);
    a.rekey();
    const auto sealed = *a.encrypt_with_ad({}, byte_string{4, 5});
    EXPECT_FALSE(b.decrypt_with_ad({}, sealed));
    b.rekey();
    EXPECT_TRUE(b.decrypt_with_ad({}, sealed));
}

}  // namespace
