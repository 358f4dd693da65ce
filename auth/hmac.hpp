// HMAC-SHA256 over a message given in pieces (the pieces are hashed as if they were one run of
// bytes), and the constant-time comparison of two tags. libsodium does the work.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace auth {

inline constexpr std::size_t tag_size = 32;
using tag = std::array<std::uint8_t, tag_size>;

// Keys of any length, as HMAC allows; the signed form always uses 32 bytes.
tag hmac_sha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> message);

// True when the two tags are equal; the time taken does not depend on where they differ.
bool same_tag(std::span<const std::uint8_t, tag_size> a, std::span<const std::uint8_t, tag_size> b);

}  // namespace auth
