// Tokens, logins and sessions.
#include "web/access.hpp"

#include <sodium.h>

#include <array>

namespace web {
namespace {

std::string cookie_line(std::string_view value, bool secure, bool clear) {
    std::string line = std::string(session_cookie_name) + "=" + std::string(value) + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure) line += "; Secure";
    if (clear) line += "; Max-Age=0";
    return line;
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string new_secret() {
    if (sodium_init() < 0) std::abort();  // no random source: nothing here can be trusted
    std::array<unsigned char, 32> bytes;
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 2 * 32 + 1> hex;
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data(), 2 * 32);
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
    return std::nullopt;
}

bool access_control::token_matches(std::string_view candidate) const { return same_secret(candidate, token_); }

bool access_control::bearer_ok(std::string_view authorization) const {
    constexpr std::string_view scheme = "Bearer ";
    if (!authorization.starts_with(scheme)) return false;
    authorization.remove_prefix(scheme.size());
    while (!authorization.empty() && authorization.back() == ' ') authorization.remove_suffix(1);
    return token_matches(authorization);
}

std::optional<visitor> access_control::login(std::string_view name, std::string_view password) {
    const auto role = accounts_.check(name, password);
    if (!role) return std::nullopt;
    return visitor{std::string(name), *role};
}

std::string access_control::open_session(const visitor& v, bool secure, clock::time_point now) {
    drop_expired(now);
    std::string id = new_secret();
    sessions_[id] = session{v, now + session_life};
    return cookie_line(id, secure, false);
}

std::optional<visitor> access_control::from_cookie(std::string_view cookie_header, clock::time_point now) {
    const auto id = cookie_value(cookie_header, session_cookie_name);
    if (!id) return std::nullopt;
    const auto found = sessions_.find(std::string(*id));
    if (found == sessions_.end()) return std::nullopt;
    if (now >= found->second.until) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.until = now + session_life;
    return found->second.who;
}

std::string access_control::close_session(std::string_view cookie_header, bool secure) {
    if (const auto id = cookie_value(cookie_header, session_cookie_name)) sessions_.erase(std::string(*id));
    return cookie_line("", secure, true);
}

void access_control::drop_expired(clock::time_point now) {
    std::erase_if(sessions_, [now](const auto& s) { return now >= s.second.until; });
}

}  // namespace web
