// The Noise framework's DH, cipher and hash functions for 25519, ChaChaPoly and SHA256, each a
// thin call into libsodium: X25519 (crypto_scalarmult), ChaCha20-Poly1305 in its IETF form with
// Noise's nonce (32 zero bits, then the 64-bit counter little-endian), SHA-256 and HMAC-SHA256,
// and the framework's HKDF built from that HMAC. Nothing here is a primitive of our own.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace noise {

inline constexpr std::size_t key_size = 32;   // DHLEN, and the cipher key
inline constexpr std::size_t hash_size = 32;  // HASHLEN
inline constexpr std::size_t tag_size = 16;   // the AEAD's authentication tag

using key = std::array<std::uint8_t, key_size>;
using digest = std::array<std::uint8_t, hash_size>;
using bytes = std::span<const std::uint8_t>;

// A static or ephemeral X25519 key pair. The secret half is wiped when the pair goes.
struct key_pair {
    key secret{};
    key public_key{};

    key_pair() = default;
    key_pair(const key_pair&) = default;
    key_pair& operator=(const key_pair&) = default;
    ~key_pair();
};

// Starts libsodium (its random source above all); false when it cannot be started. Every
// other function here needs it, so the entry points of this library call it first.
bool start();

// A fresh key pair from the system's random source.
key_pair generate_key_pair();

// The pair whose secret is `secret` (its public half computed).
key_pair key_pair_from_secret(const key& secret);

// X25519 of our secret and their public key. Nothing when the result is all zeros (their key
// is of small order), which the framework lets an implementation refuse.
std::optional<key> dh(const key_pair& ours, const key& their_public);

digest sha256(std::initializer_list<bytes> message);
digest hmac_sha256(bytes key, std::initializer_list<bytes> message);

// The framework's HKDF(chaining_key, input_key_material) with two or three outputs.
std::array<digest, 2> hkdf2(const digest& chaining_key, bytes input_key_material);
std::array<digest, 3> hkdf3(const digest& chaining_key, bytes input_key_material);

// ENCRYPT(k, n, ad, plaintext): writes plaintext.size() + 16 bytes to `out`, which must hold them.
void encrypt(const key& k, std::uint64_t n, bytes ad, bytes plaintext, std::span<std::uint8_t> out);

// DECRYPT(k, n, ad, ciphertext): writes ciphertext.size() - 16 bytes to `out`; false (and
// nothing usable in `out`) when the tag is wrong or the ciphertext is shorter than a tag.
bool decrypt(const key& k, std::uint64_t n, bytes ad, bytes ciphertext, std::span<std::uint8_t> out);

// Fills `out` from the system's random source.
void random_bytes(std::span<std::uint8_t> out);

// Overwrites a secret so that it does not outlive its use.
void wipe(std::span<std::uint8_t> secret);

}  // namespace noise
