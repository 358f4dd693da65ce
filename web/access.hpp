// Who is asking: the access token (printed at start, as notebook servers do; or from a file),
// accounts that log in with a password, and the sessions both open. A session is a random id
// in a cookie that scripts cannot read (HttpOnly), that other sites cannot make the browser
// send (SameSite=Strict), and that goes only over HTTPS when the server speaks it (Secure).
// Prometheus brings the token as "Authorization: Bearer TOKEN".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "web/accounts.hpp"

namespace web {

inline constexpr std::string_view session_cookie_name = "kestro_session";
inline constexpr std::string_view token_account = "token";

struct visitor {
    std::string account;  // the account's name, or "token"
    account_role role = account_role::view;
};

// 32 random bytes as 64 hex digits (libsodium's generator).
std::string new_secret();

// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

class access_control {
public:
    using clock = std::chrono::steady_clock;
    static constexpr auto session_life = std::chrono::hours(12);  // since the last request

    access_control(std::string token, account_list& accounts) : token_(std::move(token)), accounts_(accounts) {}

    const std::string& token() const { return token_; }
    bool token_matches(std::string_view candidate) const;
    // "Bearer TOKEN" with the access token.
    bool bearer_ok(std::string_view authorization) const;
    // The role of a name and password pair (checked on the caller's thread).
    std::optional<visitor> login(std::string_view name, std::string_view password);
    // The account to check a password against elsewhere.
    std::optional<account> account_named(std::string_view name) { return accounts_.find(name); }

    // A new session for `v`: the Set-Cookie header's value.
    std::string open_session(const visitor& v, bool secure, clock::time_point now);
    // The visitor whose session the Cookie header names; its life starts again.
    std::optional<visitor> from_cookie(std::string_view cookie_header, clock::time_point now);
    // Ends the session the Cookie header names: the Set-Cookie value that clears it.
    std::string close_session(std::string_view cookie_header, bool secure);

private:
    struct session {
        visitor who;
        clock::time_point until;
    };
    void drop_expired(clock::time_point now);

    std::string token_;
    account_list& accounts_;
    std::unordered_map<std::string, session> sessions_;
};

}  // namespace web
