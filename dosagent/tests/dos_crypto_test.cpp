// X25519, ChaCha20, Poly1305 and ChaCha20-Poly1305 as KAGENT.COM computes them, inside DOS:
// CRYPTEST.COM (built from the agent's own x25519.inc, chacha20.inc, poly1305.inc and
// aead.inc) runs in one-off DOSBoxes over a list of cases and writes one hex line per case.
// Every line is checked against libsodium, and the vectors published with the algorithms
// (RFC 7748, RFC 8439) against their published values as well.  The random cases come from
// a fixed seed, so that a failure repeats.
#include <sodium.h>
#include <algorithm>
#include <random>
#include <sstream>

#include "dosagent/tests/crypto_cases.hpp"
#include "dosagent/tests/station_fixture.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

using Case = CryptoCase;

// Never a null pointer, even for no bytes: libsodium's arguments are declared non-null.
const std::uint8_t* bytes_of(const Bytes& bytes) {
    static constexpr std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

Bytes x25519(const Bytes& scalar, const Bytes& u) {
    Bytes out(32);
    // libsodium refuses a point of small order, whose product the ladder gives as zero
    if (crypto_scalarmult_curve25519(out.data(), scalar.data(), u.data()) != 0) return Bytes(32, 0);
    return out;
}

// The answer libsodium gives for a case: the line CRYPTEST.COM must write.
std::string libsodium_answer(const Case& c) {
    const auto& f = c.field;
    switch (c.kind) {
    case 'X':
        return hex(x25519(f[0], f[1]));
    case 'B': {
        Bytes out(32);
        crypto_scalarmult_curve25519_base(out.data(), f[0].data());
        return hex(out);
    }
    case 'I': {
        Bytes k(32, 0), u(32, 0);
        k[0] = u[0] = 9;
        for (unsigned i = 0; i < static_cast<unsigned>(f[0][0] | f[0][1] << 8); ++i) {
            Bytes next = x25519(k, u);
            u = k;
            k = next;
        }
        return hex(k);
    }
    case 'C': {
        Bytes out(std::max<std::size_t>(f[3].size(), 1));  // never a null pointer
        const std::uint32_t counter = f[2][0] | f[2][1] << 8 | f[2][2] << 16 | static_cast<std::uint32_t>(f[2][3]) << 24;
        crypto_stream_chacha20_ietf_xor_ic(out.data(), bytes_of(f[3]), f[3].size(), f[1].data(), counter, f[0].data());
        out.resize(f[3].size());
        return hex(out);
    }
    case 'P': {
        Bytes out(16);
        crypto_onetimeauth_poly1305(out.data(), bytes_of(f[3]), f[3].size(), f[0].data());
        return hex(out);
    }
    case 'E': {
        Bytes out(f[3].size() + 16);
        unsigned long long size = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &size, bytes_of(f[3]), f[3].size(), bytes_of(f[2]),
                                                  f[2].size(), nullptr, f[1].data(), f[0].data());
        return hex(out);
    }
    case 'D': {
        Bytes out(f[3].size());
        unsigned long long size = 0;
        if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &size, nullptr, bytes_of(f[3]), f[3].size(),
                                                      bytes_of(f[2]), f[2].size(), f[1].data(), f[0].data()) != 0)
            return "-";
        out.resize(size);
        return hex(out);
    }
    }
    return "";
}

class DosCrypto : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_GE(sodium_init(), 0);
    }

    // Runs the cases in DOS and checks each line against libsodium (or the answer the case
    // names), and against its published value where it has one.
    static void check(const std::vector<Case>& cases, std::chrono::seconds limit = 60s) {
        const auto lines = run_cryptest(station->dir, cases, limit);
        ASSERT_EQ(lines.size(), cases.size()) << "CRYPTEST did not write a line for every case";
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            if (!cases[i].published.empty()) {
                EXPECT_EQ(lines[i], cases[i].published) << "published value";
            }
            const std::string answer = cases[i].expected.empty() ? libsodium_answer(cases[i]) : cases[i].expected;
            EXPECT_EQ(lines[i], answer) << "libsodium";
        }
    }

    Bytes random_bytes(std::size_t size) {
        Bytes bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
        return bytes;
    }

    std::mt19937 random_{20260426};
};

// p + delta, for delta from -1 to 18 (up to 2^255 - 1), as a u-coordinate: values of p and
// more are taken as their remainder.
Bytes p_plus(int delta) {
    Bytes u(32, 0xff);
    u[31] = 0x7f;
    u[0] = static_cast<std::uint8_t>(0xed + delta);  // p = 2^255 - 19 ends in ...ffffed
    return u;
}

TEST_F(DosCrypto, X25519MatchesTheRfcVectorsAndLibsodium) {
    const Bytes alice = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bob = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const std::string alice_public = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
    const std::string bob_public = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    std::vector<Case> cases = {
        {"RFC 7748 5.2 first vector",
         'X',
         {unhex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
          unhex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")},
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"RFC 7748 5.2 second vector (u with bit 255 set)",
         'X',
         {unhex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"),
          unhex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")},
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
        {"RFC 7748 5.2 one iteration", 'I', {little_endian(1, 2)}, "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"},
        {"RFC 7748 6.1 Alice's public key", 'B', {alice}, alice_public},
        {"RFC 7748 6.1 Bob's public key", 'B', {bob}, bob_public},
        {"RFC 7748 6.1 Alice's shared secret", 'X', {alice, unhex(bob_public)}, shared},
        {"RFC 7748 6.1 Bob's shared secret", 'X', {bob, unhex(alice_public)}, shared},
    };
    // Points of small order (their product is zero), and u-coordinates of p and beyond.
    const Bytes order_8a = unhex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
    const Bytes order_8b = unhex("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157");
    const std::vector<std::pair<std::string, Bytes>> points = {
        {"u = 0", Bytes(32, 0)},       {"u = 1", concat({1}, Bytes(31, 0))},
        {"u = p - 1", p_plus(-1)},     {"u = p", p_plus(0)},
        {"u = p + 1", p_plus(1)},      {"u = p + 9", p_plus(9)},
        {"u = 2^255 - 1", p_plus(18)}, {"u = 2^256 - 1", Bytes(32, 0xff)},
        {"a point of order 8", order_8a}, {"another point of order 8", order_8b},
    };
    for (const auto& [name, u] : points) cases.push_back({name, 'X', {random_bytes(32), u}, ""});
    for (int i = 0; i < 64; ++i) {
        Bytes u = random_bytes(32);
        if (i % 4 == 0) u[31] |= 0x80;
        cases.push_back({"random scalar and u #" + std::to_string(i), 'X', {random_bytes(32), u}, ""});
    }
    for (int i = 0; i < 8; ++i)
        cases.push_back({"random public key #" + std::to_string(i), 'B', {random_bytes(32)}, ""});
    check(cases);
}

TEST_F(DosCrypto, X25519IteratedAThousandTimesMatchesTheRfc) {
    check({{"RFC 7748 5.2 1,000 iterations", 'I', {little_endian(1000, 2)},
            "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"}},
          240s);
}

// The texts of RFC 8439's examples.
const std::string sunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
    "be it.";
const std::string ietf_contribution =
    "Any submission to the IETF intended by the Contributor for publication as all or part of an IETF "
    "Internet-Draft or RFC and any statement made within the context of an IETF activity is considered an \"IETF "
    "Contribution\". Such statements include oral statements in IETF sessions, as well as written and electronic "
    "communications made at any time or place, which are addressed to";
const std::string jabberwocky =
    "'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy were the borogoves,\nAnd the "
    "mome raths outgrabe.";

Bytes counting(std::uint8_t from, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}

TEST_F(DosCrypto, ChaCha20AndPoly1305MatchTheRfcVectorsAndLibsodium) {
    const Bytes key = counting(0, 32);
    std::vector<Case> cases = {
        {"RFC 8439 2.3.2 block function",
         'C',
         {key, unhex("000000090000004a00000000"), little_endian(1, 4), Bytes(64, 0)},
         "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
         "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
        {"RFC 8439 2.4.2 encryption",
         'C',
         {key, unhex("000000000000004a00000000"), little_endian(1, 4), text(sunscreen)},
         "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
         "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
         "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
         "5af90bbf74a35be6b40b8eedf2785e42874d"},
        {"RFC 8439 2.6.2 Poly1305 key generation",
         'C',
         {counting(0x80, 32), unhex("000000000001020304050607"), little_endian(0, 4), Bytes(32, 0)},
         "8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646"},
    };
    // RFC 8439 2.5.2 and A.3 #1 to #11 (#5 to #11 reach the edges of the last reduction),
    // each fed whole and in pieces.
    const std::vector<std::tuple<std::string, std::string, Bytes, std::string>> macs = {
        {"2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b",
         text("Cryptographic Forum Research Group"), "a8061dc1305136c6c22b8baf0c0127a9"},
        {"A.3 #1", std::string(64, '0'), Bytes(64, 0), "00000000000000000000000000000000"},
        {"A.3 #2", std::string(32, '0') + "36e5f6b5c5e06070f0efca96227a863e", text(ietf_contribution),
         "36e5f6b5c5e06070f0efca96227a863e"},
        {"A.3 #3", "36e5f6b5c5e06070f0efca96227a863e" + std::string(32, '0'), text(ietf_contribution),
         "f3477e7cd95417af89a6b8794c310cf0"},
        {"A.3 #4", "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0", text(jabberwocky),
         "4541669a7eaaee61e708dc7cbcc5eb62"},
        {"A.3 #5", "02" + std::string(62, '0'), Bytes(16, 0xff), "03000000000000000000000000000000"},
        {"A.3 #6", "02" + std::string(30, '0') + std::string(32, 'f'), concat({2}, Bytes(15, 0)),
         "03000000000000000000000000000000"},
        {"A.3 #7", "01" + std::string(62, '0'),
         unhex("fffffffffffffffffffffffffffffffff0ffffffffffffffffffffffffffffff11000000000000000000000000000000"),
         "05000000000000000000000000000000"},
        {"A.3 #8", "01" + std::string(62, '0'),
         unhex("fffffffffffffffffffffffffffffffffbfefefefefefefefefefefefefefefe01010101010101010101010101010101"),
         "00000000000000000000000000000000"},
        {"A.3 #9", "02" + std::string(62, '0'), unhex("fdffffffffffffffffffffffffffffff"),
         "faffffffffffffffffffffffffffffff"},
        {"A.3 #10", "0100000000000000040000000000000000000000000000000000000000000000",
         unhex("e33594d7505e43b900000000000000003394d7505e4379cd01000000000000000000000000000000000000000000000001"
               "000000000000000000000000000000"),
         "14000000000000005500000000000000"},
        {"A.3 #11", "0100000000000000040000000000000000000000000000000000000000000000",
         unhex("e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000000000000000000000000000"),
         "13000000000000000000000000000000"},
    };
    for (const auto& [name, mac_key, message, tag] : macs)
        for (const std::uint8_t piece : {0, 1, 7, 16})
            cases.push_back({"RFC 8439 " + name + " in pieces of " + std::to_string(piece),
                             'P',
                             {unhex(mac_key), {piece}, {}, message},
                             tag});

    // Random keys and messages of the lengths around the block sizes, from counters
    // anywhere below the last block.
    for (const std::size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 512}) {
        cases.push_back({"ChaCha20 of " + std::to_string(size) + " random bytes",
                         'C',
                         {random_bytes(32), random_bytes(12), little_endian(random_() % 0xfffff000u, 4),
                          random_bytes(size)},
                         ""});
        for (const std::uint8_t piece : {0, 1, 5, 16, 17})
            cases.push_back({"Poly1305 of " + std::to_string(size) + " random bytes in pieces of " +
                                 std::to_string(piece),
                             'P',
                             {random_bytes(32), {piece}, {}, random_bytes(size)},
                             ""});
    }
    // The largest r and s, and messages of all ones: the widest carries.
    for (const std::size_t size : {16, 17, 64, 512})
        cases.push_back({"Poly1305 of " + std::to_string(size) + " bytes of FFh under a key of FFh",
                         'P',
                         {Bytes(32, 0xff), {0}, {}, Bytes(size, 0xff)},
                         ""});
    check(cases);
}

TEST_F(DosCrypto, AeadSealsAndOpensAsTheRfcAndLibsodiumDo) {
    const std::string rfc_sealed =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
        "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
        "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691";
    const Bytes rfc_key = counting(0x80, 32), rfc_nonce = unhex("070000004041424344454647"),
                rfc_ad = unhex("50515253c0c1c2c3c4c5c6c7");
    const std::string draft_plain =
        "496e7465726e65742d4472616674732061726520647261667420646f63756d65"
        "6e74732076616c696420666f722061206d6178696d756d206f6620736978206d"
        "6f6e74687320616e64206d617920626520757064617465642c207265706c6163"
        "65642c206f72206f62736f6c65746564206279206f7468657220646f63756d65"
        "6e747320617420616e792074696d652e20497420697320696e617070726f7072"
        "6961746520746f2075736520496e7465726e65742d4472616674732061732072"
        "65666572656e6365206d6174657269616c206f7220746f206369746520746865"
        "6d206f74686572207468616e206173202fe2809c776f726b20696e2070726f67"
        "726573732e2fe2809d";
    const std::string draft_sealed =
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb2"
        "4c6cfc18755d43eea09ee94e382d26b0bdb7b73c321b0100d4f03b7f355894cf"
        "332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c855"
        "9797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4"
        "b9166c767b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523e"
        "af4534d7f83fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a"
        "0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a10"
        "49e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29"
        "a6ad5cb4022b02709b"
        "eead9d67890cbb22392336fea1851f38";
    const Bytes draft_key = unhex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
    std::vector<Case> cases = {
        {"RFC 8439 2.8.2 seal", 'E', {rfc_key, rfc_nonce, rfc_ad, text(sunscreen)}, rfc_sealed},
        {"RFC 8439 2.8.2 open", 'D', {rfc_key, rfc_nonce, rfc_ad, unhex(rfc_sealed)}, hex(text(sunscreen))},
        {"RFC 8439 A.5 open",
         'D',
         {draft_key, unhex("000000000102030405060708"), unhex("f33388860000000000004e91"), unhex(draft_sealed)},
         draft_plain},
    };
    // Whatever is changed, opening refuses: any bit of the ciphertext or tag, the
    // additional data, the nonce, the key.
    const Bytes sealed = unhex(rfc_sealed);
    for (const std::size_t bit : {0, 7, 8 * 57, 8 * 113 + 7, 8 * 114, 8 * 129 + 7}) {
        Bytes changed = sealed;
        changed[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        cases.push_back({"RFC 8439 2.8.2 with bit " + std::to_string(bit) + " changed",
                         'D',
                         {rfc_key, rfc_nonce, rfc_ad, changed},
                         "-"});
    }
    Bytes other_ad = rfc_ad;
    other_ad.back() ^= 1;
    Bytes other_nonce = rfc_nonce;
    other_nonce[0] ^= 1;
    Bytes other_key = rfc_key;
    other_key[31] ^= 0x80;
    cases.push_back({"RFC 8439 2.8.2 with other additional data", 'D', {rfc_key, rfc_nonce, other_ad, sealed}, "-"});
    cases.push_back({"RFC 8439 2.8.2 with no additional data", 'D', {rfc_key, rfc_nonce, {}, sealed}, "-"});
    cases.push_back({"RFC 8439 2.8.2 with another nonce", 'D', {rfc_key, other_nonce, rfc_ad, sealed}, "-"});
    cases.push_back({"RFC 8439 2.8.2 with another key", 'D', {other_key, rfc_nonce, rfc_ad, sealed}, "-"});
    cases.push_back({"RFC 8439 2.8.2 one byte short", 'D',
                     {rfc_key, rfc_nonce, rfc_ad, Bytes(sealed.begin() + 1, sealed.end())}, "-"});

    // Random keys, nonces, additional data and messages of the lengths around the block
    // sizes, sealed, opened as libsodium sealed them, and refused with one bit changed.
    for (const std::size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 512}) {
        for (const std::size_t ad_size : {0, 1, 12, 16, 17, 64}) {
            const Bytes k = random_bytes(32), nonce = random_bytes(12), ad = random_bytes(ad_size),
                        message = random_bytes(size);
            const std::string shape = std::to_string(size) + " bytes with " + std::to_string(ad_size) + " of data";
            Case seal{"seal " + shape, 'E', {k, nonce, ad, message}, ""};
            const Bytes libsodium_sealed = unhex(libsodium_answer(seal));
            Bytes changed = libsodium_sealed;
            changed[random_() % changed.size()] ^= static_cast<std::uint8_t>(1 << (random_() % 8));
            cases.push_back(seal);
            cases.push_back({"open " + shape, 'D', {k, nonce, ad, libsodium_sealed}, hex(message)});
            cases.push_back({"open " + shape + ", a bit changed", 'D', {k, nonce, ad, changed}, "-"});
        }
    }
    check(cases);
}

// NIST's HMAC_DRBG vectors for SHA-256 without prediction resistance: instantiate with the
// entropy input and nonce, generate 128 bytes twice; the second is ReturnedBits.
TEST_F(DosCrypto, HmacDrbgMatchesTheNistVectors) {
    const auto drbg_case = [](std::string name, std::string entropy_and_nonce, std::string first_input,
                              std::string second_input, std::string returned) {
        return Case{name, 'G', {unhex(entropy_and_nonce), unhex(first_input), unhex(second_input),
                                little_endian(128, 2)}, returned, returned};
    };
    check({
        drbg_case("HMAC_DRBG.rsp SHA-256 COUNT 0, no additional input",
                  "ca851911349384bffe89de1cbdc46e6831e44d34a4fb935ee285dd14b71a7488659ba96c601dc69fc902940805ec0ca8", "",
                  "",
                  "e528e9abf2dece54d47c7e75e5fe302149f817ea9fb4bee6f4199697d04d5b89d54fbb978a15b5c443c9ec21036d2460"
                  "b6f73ebad0dc2aba6e624abf07745bc107694bb7547bb0995f70de25d6b29e2d3011bb19d27676c07162c8b5ccde0668"
                  "961df86803482cb37ed6d5c0bb8d50cf1f50d476aa0458bdaba806f48be9dcb8"),
        drbg_case("HMAC_DRBG.rsp SHA-256 COUNT 1, no additional input",
                  "79737479ba4e7642a221fcfd1b820b134e9e3540a35bb48ffae29c20f5418ea33593259c092bef4129bc2c6c9e19f343", "",
                  "",
                  "cf5ad5984f9e43917aa9087380dac46e410ddc8a7731859c84e9d0f31bd43655b924159413e2293b17610f211e09f770"
                  "f172b8fb693a35b85d3b9e5e63b1dc252ac0e115002e9bedfb4b5b6fd43f33b8e0eafb2d072e1a6fee1f159df9b51e6c"
                  "8da737e60d5032dd30544ec51558c6f080bdbdab1de8a939e961e06b5f1aca37"),
        drbg_case("HMAC_DRBG.rsp SHA-256 COUNT 0, with additional input",
                  "d3cc4d1acf3dde0c4bd2290d262337042dc632948223d3a2eaab87da44295fbd0109b0e729f457328aa18569a9224921",
                  "3c311848183c9a212a26f27f8c6647e40375e466a0857cc39c4e47575d53f1f6",
                  "fcb9abd19ccfbccef88c9c39bfb3dd7b1c12266c9808992e305bc3cff566e4e4",
                  "9c7b758b212cd0fcecd5daa489821712e3cdea4467b560ef5ddc24ab47749a1f1ffdbbb118f4e62fcfca3371b8fbfc5b"
                  "0646b83e06bfbbab5fac30ea09ea2bc76f1ea568c9be0444b2cc90517b20ca825f2d0eccd88e7175538b85d90ab39018"
                  "3ca6395535d34473af6b5a5b88f5a59ee7561573337ea819da0dcc3573a22974"),
    });
}

}  // namespace
}  // namespace dosagent
