// HMAC-SHA256 against the published test cases of RFC 4231 (cases 1-4, 6 and 7; case 5 checks a
// truncated tag, which the signed form never uses), and the pieces of a message hashing as one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/hmac.hpp"

namespace {

std::vector<std::uint8_t> repeated(std::uint8_t b, std::size_t n) { return std::vector<std::uint8_t>(n, b); }
std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

struct rfc4231_case {
    const char* name;
    std::vector<std::uint8_t> key, data;
    const char* mac;
};

TEST(Hmac, Rfc4231) {
    std::vector<std::uint8_t> counting(25);
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i + 1);
    const std::vector<rfc4231_case> cases = {
        {"1", repeated(0x0b, 20), text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", repeated(0xaa, 20), repeated(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", counting, repeated(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", repeated(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", repeated(0xaa, 131),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key "
              "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("test case ") + c.name);
        EXPECT_EQ(hex(auth::hmac_sha256(c.key, {c.data})), c.mac);
        // The same message cut into pieces anywhere, including empty ones.
        const std::span<const std::uint8_t> d = c.data;
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, d.size() / 2, d.size()})
            EXPECT_EQ(hex(auth::hmac_sha256(c.key, {d.first(cut), {}, d.subspan(cut)})), c.mac) << "cut at " << cut;
    }
}

TEST(Hmac, SameTagComparesEveryByte) {
    auth::tag a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(auth::same_tag(a, a));
    for (std::size_t i : {std::size_t{0}, std::size_t{17}, std::size_t{31}}) {
        auth::tag b = a;
        b[i] ^= 0x01;
        EXPECT_FALSE(auth::same_tag(a, b)) << "differs at " << i;
    }
}

}  // namespace
