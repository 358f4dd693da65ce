// The key's traces with libsodium: its HMAC-SHA256 states are those of
// crypto_auth_hmacsha256_init, whose state structure libsodium publishes.
#include "tests/support/key_traces.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace test_support {
namespace {

constexpr std::size_t window = 8;

crypto_hash_sha256_state resumed(const sha256_words& words) {
    crypto_hash_sha256_state state{};
    std::copy(words.begin(), words.end(), state.state);
    state.count = 64 * 8;  // one block (the padded key) hashed already, in bits
    return state;
}

std::vector<std::uint8_t> bytes_of(const sha256_words& words, bool big_endian) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (big_endian ? 24 - 8 * i : 8 * i)));
    return out;
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

hmac_states hmac_states_of(const key_bytes& key) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    hmac_states out;
    std::copy(std::begin(state.ictx.state), std::end(state.ictx.state), out.inner.begin());
    std::copy(std::begin(state.octx.state), std::end(state.octx.state), out.outer.begin());
    return out;
}

sha256_words words_from_memory(std::span<const std::uint8_t, 32> bytes) {
    sha256_words words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 3; b >= 0; --b) words[i] = words[i] << 8 | bytes[4 * i + static_cast<std::size_t>(b)];
    return words;
}

tag_bytes tag_from_states(const hmac_states& states, std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 32> inner_hash{};
    crypto_hash_sha256_state inner = resumed(states.inner);
    crypto_hash_sha256_update(&inner, message.data(), message.size());
    crypto_hash_sha256_final(&inner, inner_hash.data());
    tag_bytes tag{};
    crypto_hash_sha256_state outer = resumed(states.outer);
    crypto_hash_sha256_update(&outer, inner_hash.data(), inner_hash.size());
    crypto_hash_sha256_final(&outer, tag.data());
    return tag;
}

std::vector<secret> traces_of(const key_bytes& key) {
    std::vector<secret> out;
    out.push_back({"the key", {key.begin(), key.end()}});
    for (const std::uint8_t pad : {std::uint8_t{0x36}, std::uint8_t{0x5C}}) {
        secret padded{pad == 0x36 ? "the key ^ 36h (inner pad)" : "the key ^ 5Ch (outer pad)", {}};
        for (const std::uint8_t b : key) padded.bytes.push_back(b ^ pad);
        out.push_back(std::move(padded));
    }
    const hmac_states states = hmac_states_of(key);
    out.push_back({"the inner state (words little-endian)", bytes_of(states.inner, false)});
    out.push_back({"the inner state (words big-endian)", bytes_of(states.inner, true)});
    out.push_back({"the outer state (words little-endian)", bytes_of(states.outer, false)});
    out.push_back({"the outer state (words big-endian)", bytes_of(states.outer, true)});
    return out;
}

std::vector<trace_found> find_traces(std::span<const std::uint8_t> memory, const std::vector<secret>& secrets) {
    std::unordered_map<std::uint64_t, const std::string*> windows;
    for (const secret& s : secrets)
        for (std::size_t i = 0; i + window <= s.bytes.size(); ++i) windows.emplace(load64(s.bytes.data() + i), &s.name);
    std::vector<trace_found> found;
    for (std::size_t at = 0; at + window <= memory.size(); ++at)
        if (const auto hit = windows.find(load64(memory.data() + at)); hit != windows.end())
            found.push_back({*hit->second, at});
    return found;
}

std::string describe(const std::vector<trace_found>& found) {
    // Each secret once: where it was first found, and in how many places in all.
    std::vector<std::pair<std::string, std::pair<std::size_t, int>>> seen;
    for (const trace_found& f : found) {
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == f.secret; });
        if (it == seen.end()) seen.push_back({f.secret, {f.at, 1}});
        else ++it->second.second;
    }
    std::string text;
    for (const auto& [name, where] : seen) {
        char at[48];
        std::snprintf(at, sizeof at, " at %05zXh (%d windows of 8 bytes)", where.first, where.second);
        text += (text.empty() ? "" : "; ") + name + at;
    }
    return text;
}

}  // namespace test_support
