// SHA-256 and HMAC-SHA256 as KAGENT.COM computes them, inside DOS: HMACTEST.COM (built from
// the agent's own sha256.inc and hmackey.inc) runs in a one-off DOSBox over a list of cases
// and writes one hex line per case.  The standard vectors are checked against their
// published values, and the cases around block and padding boundaries, with the
// message fed in pieces of different sizes, against libsodium.
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dosagent/tests/station_fixture.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

struct Case {
    std::string name;
    char kind;  // 'S' SHA-256, 'H' HMAC-SHA256
    Bytes key;
    Bytes message;
    std::uint8_t piece = 0;  // update size inside DOS, 0 = all at once
    std::string expected;    // empty: libsodium's answer
};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Never a null pointer, even for no bytes: libsodium's arguments are declared non-null.
const std::uint8_t* bytes_of(const Bytes& bytes) {
    static constexpr std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

std::string libsodium_answer(const Case& c) {
    std::array<std::uint8_t, 32> out{};
    if (c.kind == 'S') {
        crypto_hash_sha256(out.data(), bytes_of(c.message), c.message.size());
    } else {
        crypto_auth_hmacsha256_state state;
        crypto_auth_hmacsha256_init(&state, bytes_of(c.key), c.key.size());
        crypto_auth_hmacsha256_update(&state, bytes_of(c.message), c.message.size());
        crypto_auth_hmacsha256_final(&state, out.data());
    }
    return hex(out.data(), out.size());
}

std::vector<Case> published_vectors() {
    Bytes key4;
    for (std::uint8_t b = 1; b <= 25; ++b) key4.push_back(b);
    return {
        {"FIPS 180-4 abc", 'S', {}, text("abc"), 0, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"FIPS 180-4 empty", 'S', {}, {}, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"FIPS 180-4 448 bits",
         'S',
         {},
         text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         0,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"RFC 4231 case 1", 'H', repeated(0x0b, 20), text("Hi There"), 0,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 case 2", 'H', text("Jefe"), text("what do ya want for nothing?"), 0,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 case 3", 'H', repeated(0xaa, 20), repeated(0xdd, 50), 0,
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"RFC 4231 case 4", 'H', key4, repeated(0xcd, 50), 0,
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"RFC 4231 case 6", 'H', repeated(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"), 0,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 case 7", 'H', repeated(0xaa, 131),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key "
              "needs to be hashed before being used by the HMAC algorithm."),
         0, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
}

// Messages whose padding lands on each side of a block end, the agent's own shapes (a
// 32-byte key; a status request, a key request and a block-read reply), a key of exactly
// one block and one byte more, each fed whole and in pieces.
std::vector<Case> boundary_cases() {
    std::vector<Case> cases;
    const auto pattern = [](std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return bytes;
    };
    for (const std::size_t size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 554, 1000}) {
        for (const std::uint8_t piece : {0, 1, 7, 64}) {
            cases.push_back({"SHA-256 of " + std::to_string(size) + " bytes in pieces of " + std::to_string(piece),
                             'S',
                             {},
                             pattern(size),
                             piece,
                             ""});
            cases.push_back(
                {"HMAC, 32-byte key, " + std::to_string(size) + " bytes in pieces of " + std::to_string(piece), 'H',
                 repeated(0x5c, 32), pattern(size), piece, ""});
        }
    }
    for (const std::size_t key_size : {0, 63, 64, 65})
        cases.push_back(
            {"HMAC, key of " + std::to_string(key_size) + " bytes", 'H', pattern(key_size), text("abc"), 0, ""});
    return cases;
}

Bytes vector_file(const std::vector<Case>& cases) {
    Bytes file;
    const auto word = [&](std::size_t value) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    for (const auto& c : cases) {
        file.push_back(static_cast<std::uint8_t>(c.kind));
        file.push_back(c.piece);
        word(c.key.size());
        file.insert(file.end(), c.key.begin(), c.key.end());
        word(c.message.size());
        file.insert(file.end(), c.message.begin(), c.message.end());
    }
    file.push_back(0);
    return file;
}

class DosHmac : public StationTest {};

TEST_F(DosHmac, MatchesTheStandardVectorsAndLibsodium) {
    ASSERT_GE(sodium_init(), 0);
    auto cases = published_vectors();
    for (auto more : {boundary_cases()}) cases.insert(cases.end(), more.begin(), more.end());

    const auto dir = std::filesystem::temp_directory_path() / ("kagent-hmac-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(station->dir / "HMACTEST.COM", dir / "HMACTEST.COM",
                               std::filesystem::copy_options::overwrite_existing);
    const Bytes file = vector_file(cases);
    put_file(dir, "VECTORS.BIN", std::string(file.begin(), file.end()));
    ASSERT_TRUE(run_dosbox_once(dir, false, {"HMACTEST"}, 60s)) << "DOSBox did not finish";

    std::istringstream tags(file_text(dir / "TAGS.TXT"));
    std::string line;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::getline(tags, line)) << "HMACTEST wrote no line for this case";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!c.expected.empty()) {
            EXPECT_EQ(line, c.expected) << "published value";
        }
        EXPECT_EQ(line, libsodium_answer(c)) << "libsodium";
    }
    EXPECT_FALSE(std::getline(tags, line)) << "more lines than cases";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dosagent
