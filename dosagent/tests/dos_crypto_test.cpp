// X25519, ChaCha20, Poly1305 and ChaCha20-Poly1305 as KAGENT.COM computes them, inside DOS:
// CRYPTEST.COM (built from the agent's own x25519.inc, chacha20.inc, poly1305.inc and
// aead.inc) runs in one-off DOSBoxes over a list of cases and writes one hex line per case.
// Every line is checked against libsodium, and the vectors published with the algorithms
// (RFC 7748, RFC 8439) against their published values as well.  The random cases come from
// a fixed seed, so that a failure repeats.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "dosagent/tests/station_fixture.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

struct Case {
    std::string name;
    char kind;                   // as CRYPTEST.COM reads it
    std::array<Bytes, 4> field;  // its four fields
    std::string published;       // the published answer, or empty
};

Bytes unhex(std::string_view digits) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes little_endian(std::uint32_t value, std::size_t size) {
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

Bytes vector_file(const std::vector<Case>& cases) {
    Bytes file;
    for (const auto& c : cases) {
        file.push_back(static_cast<std::uint8_t>(c.kind));
        for (const auto& field : c.field) {
            file.push_back(static_cast<std::uint8_t>(field.size()));
            file.push_back(static_cast<std::uint8_t>(field.size() >> 8));
            file.insert(file.end(), field.begin(), field.end());
        }
    }
    file.push_back(0);
    return file;
}

class DosCrypto : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_GE(sodium_init(), 0);
    }

    // Runs the cases in DOS, as many to a DOSBox as CRYPTEST.COM reads at once, and checks
    // each line.
    static void check(const std::vector<Case>& cases, std::chrono::seconds limit = 60s) {
        constexpr std::size_t most_bytes = 30000;  // CRYPTEST.COM reads up to 36,000
        std::size_t from = 0;
        while (from < cases.size()) {
            std::vector<Case> batch;
            std::size_t bytes = 0;
            for (; from < cases.size() && (batch.empty() || bytes + vector_file({cases[from]}).size() < most_bytes);
                 ++from) {
                bytes += vector_file({cases[from]}).size();
                batch.push_back(cases[from]);
            }
            check_batch(batch, limit);
        }
    }

    static void check_batch(const std::vector<Case>& cases, std::chrono::seconds limit) {
        const auto dir = std::filesystem::temp_directory_path() / ("kagent-crypto-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(station->dir / "CRYPTEST.COM", dir / "CRYPTEST.COM",
                                   std::filesystem::copy_options::overwrite_existing);
        const Bytes file = vector_file(cases);
        put_file(dir, "VECTORS.BIN", std::string(file.begin(), file.end()));
        std::filesystem::remove(dir / "RESULTS.TXT");
        ASSERT_TRUE(run_dosbox_once(dir, false, {"CRYPTEST"}, limit, Pace::flat_out)) << "DOSBox did not finish";

        std::istringstream results(file_text(dir / "RESULTS.TXT"));
        std::string line;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(std::getline(results, line)) << "CRYPTEST wrote no line for this case";
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!c.published.empty()) {
                EXPECT_EQ(line, c.published) << "published value";
            }
            EXPECT_EQ(line, libsodium_answer(c)) << "libsodium";
        }
        EXPECT_FALSE(std::getline(results, line)) << "more lines than cases";
        std::filesystem::remove_all(dir);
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

}  // namespace
}  // namespace dosagent
