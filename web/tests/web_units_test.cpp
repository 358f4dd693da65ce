// kestro-web's pieces on their own: the listen address, cookies and bearer credentials,
// sessions and their life, the accounts file, metric label escaping, and the feed's screen
// messages (runs of changed bytes that rebuild the page exactly).
#include <gtest/gtest.h>

#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "web/access.hpp"
#include "web/accounts.hpp"
#include "web/browser_feed.hpp"
#include "web/metrics.hpp"
#include "web/options.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ListenAddress, IsReadAsHostAndPort) {
    struct row {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } rows[] = {
        {"127.0.0.1:8737", true, "127.0.0.1", 8737}, {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"[::1]:9000", true, "::1", 9000},           {":8080", true, "127.0.0.1", 8080},
        {"localhost:0", true, "localhost", 0},      {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},               {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},            {"::1:80", false, "", 0},
        {"[::1]80", false, "", 0},                  {"[]:80", false, "", 0},
    };
    for (const auto& r : rows) {
        const auto a = web::parse_listen(r.text);
        ASSERT_EQ(a.has_value(), r.ok) << r.text;
        if (!r.ok) continue;
        EXPECT_EQ(a->host, r.host) << r.text;
        EXPECT_EQ(a->port, r.port) << r.text;
    }
}

TEST(Cookies, TheNamedOneIsFoundAmongOthers) {
    EXPECT_EQ(web::cookie_value("a=1; kestro_session=abc; b=2", "kestro_session"), "abc");
    EXPECT_EQ(web::cookie_value("kestro_session=abc", "kestro_session"), "abc");
    EXPECT_FALSE(web::cookie_value("xkestro_session=abc", "kestro_session"));
    EXPECT_FALSE(web::cookie_value("", "kestro_session"));
    EXPECT_EQ(web::cookie_value("kestro_session=", "kestro_session"), "");
}

class Access : public ::testing::Test {
protected:
    web::account_list accounts{std::nullopt};
    web::access_control access{"0123456789abcdef0123", accounts};
    web::access_control::clock::time_point now{std::chrono::hours(1000)};
};

TEST_F(Access, TheTokenIsTheOnlyBearer) {
    EXPECT_TRUE(access.bearer_ok("Bearer 0123456789abcdef0123"));
    EXPECT_TRUE(access.bearer_ok("Bearer 0123456789abcdef0123 "));
    EXPECT_FALSE(access.bearer_ok("Bearer 0123456789abcdef012"));
    EXPECT_FALSE(access.bearer_ok("Bearer 0123456789abcdef01234"));
    EXPECT_FALSE(access.bearer_ok("Basic 0123456789abcdef0123"));
    EXPECT_FALSE(access.bearer_ok(""));
}

TEST_F(Access, SessionsLiveWhileUsedAndEndWhenClosed) {
    const std::string set = access.open_session({"alice", web::account_role::view}, true, now);
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(set.find("Secure"), std::string::npos);
    const std::string cookie = set.substr(0, set.find(';'));
    const auto v = access.from_cookie(cookie, now + std::chrono::hours(11));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->account, "alice");
    EXPECT_EQ(v->role, web::account_role::view);
    // Used at hour 11, it lives to hour 23.
    EXPECT_TRUE(access.from_cookie(cookie, now + std::chrono::hours(22)));
    EXPECT_FALSE(access.from_cookie(cookie, now + std::chrono::hours(35)));
    const std::string other = access.open_session({"bob", web::account_role::control}, false, now);
    EXPECT_EQ(other.find("Secure"), std::string::npos);
    const std::string bob = other.substr(0, other.find(';'));
    EXPECT_NE(access.close_session(bob, false).find("Max-Age=0"), std::string::npos);
    EXPECT_FALSE(access.from_cookie(bob, now));
}

class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        file = fs::temp_directory_path() / ("kestro-web-accounts-" + std::to_string(::getpid()));
        fs::remove(file);
    }
    void TearDown() override { fs::remove(file); }
    fs::path file;
};

TEST_F(Accounts, AddingKeepsTheOtherLinesAndReplacesTheSameName) {
    std::ofstream(file) << "# the room's administrators\n";
    std::string error;
    ASSERT_TRUE(web::add_account(file, "alice", web::account_role::control, "first", error)) << error;
    ASSERT_TRUE(web::add_account(file, "bob", web::account_role::view, "second", error)) << error;
    ASSERT_TRUE(web::add_account(file, "alice", web::account_role::view, "third", error)) << error;
    const auto accounts = web::read_accounts(file, false, error);
    ASSERT_TRUE(accounts) << error;
    ASSERT_EQ(accounts->size(), 2u);
    EXPECT_EQ((*accounts)[0].name, "bob");
    EXPECT_EQ((*accounts)[1].name, "alice");
    EXPECT_EQ((*accounts)[1].role, web::account_role::view);
    EXPECT_TRUE(web::password_matches((*accounts)[1].hash, "third"));
    EXPECT_FALSE(web::password_matches((*accounts)[1].hash, "first"));
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "# the room's administrators");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Accounts, BadNamesPasswordsAndLinesAreRefused) {
    std::string error;
    for (const char* name : {"", "with space", "colon:name", "new\nline", "\x1b[2J"})
        EXPECT_FALSE(web::add_account(file, name, web::account_role::view, "pw", error)) << name;
    EXPECT_FALSE(web::add_account(file, "alice", web::account_role::view, "", error));
    for (const char* line : {"alice:view", "alice:admin:$argon2id$x", "alice:view:plaintext", "bad name:view:$argon2id$x"}) {
        std::ofstream(file) << "# comment\n\n" << line << "\n";
        EXPECT_FALSE(web::read_accounts(file, false, error)) << line;
        EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    }
    fs::remove(file);
    EXPECT_TRUE(web::read_accounts(file, true, error)) << "a missing file is no accounts yet";
    EXPECT_FALSE(web::read_accounts(file, false, error));
}

TEST(MetricLabels, EscapeWhatTheFormatAsks) {
    EXPECT_EQ(web::label_value("Front desk"), "Front desk");
    EXPECT_EQ(web::label_value("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    EXPECT_EQ(web::label_value("Büro"), "Büro");
}

std::vector<std::uint8_t> unbase64(const std::string& text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t n = 0;
    sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(n);
    return out;
}

// The page the browser holds after `m`, applied to `held`.
std::vector<std::uint8_t> apply(const json& m, std::vector<std::uint8_t> held) {
    if (m.contains("bytes")) return unbase64(m["bytes"]);
    for (const json& run : m["runs"]) {
        const auto bytes = unbase64(run[1]);
        std::copy(bytes.begin(), bytes.end(), held.begin() + run[0].get<std::size_t>());
    }
    return held;
}

TEST(ScreenMessages, RunsOfChangedBytesRebuildThePageExactly) {
    watch::screen_copy before;
    before.valid = true;
    before.mode = 3;
    before.bytes.assign(4000, 0x07);
    struct change {
        const char* what;
        std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
        bool runs;
    } changes[] = {
        {"nothing (the cursor moved)", {}, true},
        {"one byte", {{0, 1}}, true},
        {"the last byte", {{3999, 1}}, true},
        {"two places far apart", {{10, 4}, {3000, 8}}, true},
        {"two places close together", {{100, 2}, {110, 2}}, true},
        {"most of the page", {{0, 3500}}, false},
    };
    for (const auto& c : changes) {
        watch::screen_copy now = before;
        now.cursor_column = 5;
        for (const auto& [at, n] : c.spans)
            for (std::size_t k = at; k < at + n; ++k) now.bytes[k] = static_cast<std::uint8_t>(k * 7 + 1);
        const json m = web::browser_feed::screen_message(3, now, &before.bytes);
        EXPECT_EQ(m.contains("runs"), c.runs) << c.what;
        EXPECT_EQ(m["cx"], 5) << c.what;
        EXPECT_EQ(m["kind"], "text");
        EXPECT_EQ(apply(m, before.bytes), now.bytes) << c.what;
    }
    const json first = web::browser_feed::screen_message(0, before, nullptr);
    EXPECT_TRUE(first.contains("bytes")) << "with nothing sent before, the page goes whole";
    EXPECT_EQ(apply(first, {}), before.bytes);
}

}  // namespace
