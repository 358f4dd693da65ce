// The signed form: the packets of the wire's signed vectors (station/vectors.txt) built byte for byte, every
// kind of malformed or forged request refused before or by its tag, replies checked, and the
// replay counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/replay_guard.hpp"
#include "station/signed_form.hpp"
#include "tests/support/wire_vectors.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

std::string hex(std::span<const std::uint8_t> b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t x : b) out += {digits[x >> 4], digits[x & 15]};
    return out;
}

// The bytes of a vector of the wire's vector file.
bytes vector_bytes(const std::string& name) {
    static const std::vector<testsupport::wire_vector> all = testsupport::read_wire_vectors();
    return testsupport::vector_named(all, name).bytes;
}

// The addresses and key of the vectors.
const station::socket_address console_address{0, 0, 0, 0, 0x7F, 0, 0, 1, 0x9C, 0x40, 0x87, 0xEA};
const station::socket_address agent_address{0, 0, 0, 0, 0x7F, 0, 0, 1, 0x87, 0xE9, 0x87, 0xE9};
auth::key vector_key() {
    auth::key k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}
constexpr std::uint64_t key_counter = 0x00063F2A1B2C3D4E;
constexpr std::uint64_t block_counter = key_counter + 1;

bytes header(const station::socket_address& to, const station::socket_address& from) {
    bytes p(station::largest_signed_request + 512, 0);
    p[0] = p[1] = 0xFF;
    p[5] = 4;
    std::copy(to.begin(), to.end(), p.begin() + station::destination_at);
    std::copy(from.begin(), from.end(), p.begin() + station::source_at);
    return p;
}

void put_record(bytes& p, std::initializer_list<std::uint8_t> record) {
    std::copy(record.begin(), record.end(), p.begin() + station::header_size);
}

// "ok" and Enter, numbered from 10h.
bytes key_request() {
    bytes p = header(agent_address, console_address);
    put_record(p, {'K', 'S', 0x10, 0x00, 0, 0, 3, 0, 0, 0});
    const bytes keys{0x18, 'o', 0x25, 'k', 0x1C, 0x0D};
    std::copy(keys.begin(), keys.end(), p.begin() + 48);
    p.resize(station::sign_request(p, keys.size(), vector_key(), console_address, key_counter));
    return p;
}

bytes key_reply() {
    bytes p = header(console_address, agent_address);
    put_record(p, {'K', 0x03, 0x13, 0x00, 0, 0, 0, 0, 5, 2});  // E = 13h, mode 3, cursor 5,2
    p.resize(station::sign_reply(p, 0, vector_key(), agent_address, key_counter));
    return p;
}

bytes block_request() {
    bytes p = header(agent_address, console_address);
    put_record(p, {'1', 'S', 0x00, 0x02, 0x00, 0xB8, 0x00, 0x02, 0, 0});
    p.resize(station::sign_request(p, 0, vector_key(), console_address, block_counter));
    return p;
}

bytes block_reply() {
    bytes p = header(console_address, agent_address);
    put_record(p, {'1', 0x03, 0x00, 0x02, 0x00, 0xB8, 0x00, 0x02, 5, 2});
    for (std::size_t i = 0; i < 512; ++i) p[40 + i] = static_cast<std::uint8_t>(i);
    p.resize(station::sign_reply(p, 512, vector_key(), agent_address, block_counter));
    return p;
}

bytes refusal_reply() {
    bytes p = header(console_address, agent_address);
    put_record(p, {'!', 0x03, 0x01, 0, 0, 0, 0, 0, 5, 2});
    p.resize(station::sign_reply(p, 0, vector_key(), agent_address, key_counter));
    return p;
}

TEST(SignedPacket, WrittenVectors) {
    const bytes block = block_reply();
    const struct {
        const char* name;
        bytes built;
    } vectors[] = {
        {"key-request", key_request()},
        {"key-reply", key_reply()},
        {"block-request-signed", block_request()},
        {"block-reply-signed", block},
        {"refusal-reply", refusal_reply()},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(hex(vector_bytes(v.name)), hex(v.built)) << v.name;
    }
}

TEST(SignedPacket, ValidRequestsParseAndCheck) {
    for (const bytes& p : {key_request(), block_request()}) {
        const auto r = station::parse_signed_request(p);
        ASSERT_TRUE(r);
        EXPECT_TRUE(station::request_tag_valid(p, *r, console_address, vector_key()));
    }
    const bytes p = key_request();
    const auto r = station::parse_signed_request(p);
    EXPECT_EQ(r->counter, key_counter);
    EXPECT_EQ(r->data.size(), 6u);
    EXPECT_EQ(r->record[0], 'K');
}

TEST(SignedPacket, MalformedRequestsRefusedBeforeTheTag) {
    struct malformed {
        const char* what;
        bytes packet;
    };
    auto changed = [](bytes p, std::size_t at, std::uint8_t value) {
        p[at] = value;
        return p;
    };
    bytes short_one = block_request();
    short_one.resize(79);
    short_one[2] = 0, short_one[3] = 79;
    bytes cut = key_request();
    cut.pop_back();  // the header still says 86
    bytes pair_missing = key_request();
    pair_missing.erase(pair_missing.begin() + 48, pair_missing.begin() + 50);
    pair_missing[3] = static_cast<std::uint8_t>(pair_missing.size());
    bytes too_many = header(agent_address, console_address);
    put_record(too_many, {'K', 'S', 0, 0, 0, 0, 33, 0, 0, 0});
    too_many.resize(station::sign_request(too_many, 66, vector_key(), console_address, 1));
    const std::vector<malformed> cases = {
        {"shorter than the smallest", short_one},
        {"datagram shorter than its header says", cut},
        {"header longer than the datagram", changed(key_request(), 3, 87)},
        {"fewer key pairs than the record counts", pair_missing},
        {"33 keys", too_many},
        {"unsigned marker", changed(block_request(), 31, 'A')},
        {"data on a block read", [] {
             bytes p = header(agent_address, console_address);
             put_record(p, {'1', 'S', 0, 2, 0, 0xB8, 0, 2, 0, 0});
             p.resize(station::sign_request(p, 2, vector_key(), console_address, 1));
             return p;
         }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(station::parse_signed_request(c.packet)) << c.what;
}

TEST(SignedPacket, ForgedRequestsFailTheTag) {
    const bytes good = key_request();
    auth::key other = vector_key();
    other[31] ^= 1;
    struct forged {
        const char* what;
        std::size_t at;  // byte flipped, or none
    };
    // One bit changed anywhere the tag covers, or in the tag itself.
    const std::vector<forged> cases = {
        {"destination network", 6}, {"destination node", 13}, {"destination socket", 17},
        {"record byte 4", 34},      {"record sequence", 32},  {"counter", 47},
        {"key data", 49},           {"tag", 60},
    };
    for (const auto& c : cases) {
        bytes p = good;
        p[c.at] ^= 0x01;
        const auto r = station::parse_signed_request(p);
        ASSERT_TRUE(r) << c.what;
        EXPECT_FALSE(station::request_tag_valid(p, *r, console_address, vector_key())) << c.what;
    }
    const auto r = station::parse_signed_request(good);
    EXPECT_FALSE(station::request_tag_valid(good, *r, console_address, other)) << "wrong key";
    station::socket_address elsewhere = console_address;
    elsewhere[9] ^= 1;  // another port: a forged source, the rest of the packet untouched
    EXPECT_FALSE(station::request_tag_valid(good, *r, elsewhere, vector_key())) << "forged source";
}

TEST(SignedPacket, RepliesChecked) {
    EXPECT_TRUE(station::reply_valid(key_reply(), 0, vector_key(), key_counter));
    EXPECT_TRUE(station::reply_valid(block_reply(), 512, vector_key(), block_counter));
    auth::key other = vector_key();
    other[0] ^= 1;
    EXPECT_FALSE(station::reply_valid(key_reply(), 0, other, key_counter)) << "wrong key";
    EXPECT_FALSE(station::reply_valid(key_reply(), 0, vector_key(), key_counter + 1)) << "another request's counter";
    EXPECT_FALSE(station::reply_valid(block_reply(), 0, vector_key(), block_counter)) << "wrong size";
    for (std::size_t at : {std::size_t{18}, std::size_t{31}, std::size_t{300}, std::size_t{560}}) {
        bytes p = block_reply();
        p[at] ^= 0x80;
        EXPECT_FALSE(station::reply_valid(p, 512, vector_key(), block_counter)) << "byte " << at;
    }
    bytes unsigned_reply = block_reply();
    unsigned_reply.resize(552);  // today's form, without counter and tag
    EXPECT_FALSE(station::reply_valid(unsigned_reply, 512, vector_key(), block_counter));
}

TEST(ReplayGuard, OnlyNewerCountersPerSource) {
    station::replay_guard guard;
    station::socket_address other = console_address;
    other[9] ^= 1;
    struct step {
        const station::socket_address* source;
        std::uint64_t counter;
        bool accepted;
    };
    const std::vector<step> steps = {
        {&console_address, 100, true},
        {&console_address, 100, false},  // the same request again
        {&console_address, 99, false},   // gone backwards
        {&other, 50, true},              // each source has its own
        {&console_address, 101, true},
        {&other, 50, false},
        {&console_address, ~std::uint64_t{0}, true},
        {&console_address, ~std::uint64_t{0}, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(guard.accept(*steps[i].source, steps[i].counter), steps[i].accepted) << "step " << i;
    EXPECT_EQ(guard.sources(), 2u);
}

}  // namespace
