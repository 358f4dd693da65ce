// HMAC-SHA256 through libsodium's streaming interface.
#include "auth/hmac.hpp"

#include <sodium.h>

namespace auth {

tag hmac_sha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> message) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    for (const auto& piece : message) crypto_auth_hmacsha256_update(&state, piece.data(), piece.size());
    tag out;
    crypto_auth_hmacsha256_final(&state, out.data());
    sodium_memzero(&state, sizeof state);
    return out;
}

bool same_tag(std::span<const std::uint8_t, tag_size> a, std::span<const std::uint8_t, tag_size> b) {
    return sodium_memcmp(a.data(), b.data(), tag_size) == 0;
}

}  // namespace auth
