// libsodium behind the framework's function names.
#include "noise/primitives.hpp"

#include <sodium.h>

namespace noise {
namespace {

std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce_bytes(std::uint64_t n) {
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
    for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return nonce;
}

}  // namespace

key_pair::~key_pair() { wipe(secret); }

bool start() { return sodium_init() >= 0; }

key_pair generate_key_pair() {
    key secret;
    randombytes_buf(secret.data(), secret.size());
    key_pair pair = key_pair_from_secret(secret);
    wipe(secret);
    return pair;
}

key_pair key_pair_from_secret(const key& secret) {
    key_pair pair;
    pair.secret = secret;
    crypto_scalarmult_base(pair.public_key.data(), pair.secret.data());
    return pair;
}

std::optional<key> dh(const key_pair& ours, const key& their_public) {
    key shared;
    if (crypto_scalarmult(shared.data(), ours.secret.data(), their_public.data()) != 0) return std::nullopt;
    return shared;
}

digest sha256(std::initializer_list<bytes> message) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (bytes piece : message) crypto_hash_sha256_update(&state, piece.data(), piece.size());
    digest out;
    crypto_hash_sha256_final(&state, out.data());
    return out;
}

digest hmac_sha256(bytes key, std::initializer_list<bytes> message) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    for (bytes piece : message) crypto_auth_hmacsha256_update(&state, piece.data(), piece.size());
    digest out;
    crypto_auth_hmacsha256_final(&state, out.data());
    sodium_memzero(&state, sizeof state);
    return out;
}

std::array<digest, 3> hkdf3(const digest& chaining_key, bytes input_key_material) {
    static constexpr std::uint8_t one = 1, two = 2, three = 3;
    digest temp = hmac_sha256(chaining_key, {input_key_material});
    std::array<digest, 3> out;
    out[0] = hmac_sha256(temp, {bytes(&one, 1)});
    out[1] = hmac_sha256(temp, {out[0], bytes(&two, 1)});
    out[2] = hmac_sha256(temp, {out[1], bytes(&three, 1)});
    wipe(temp);
    return out;
}

std::array<digest, 2> hkdf2(const digest& chaining_key, bytes input_key_material) {
    static constexpr std::uint8_t one = 1, two = 2;
    digest temp = hmac_sha256(chaining_key, {input_key_material});
    std::array<digest, 2> out;
    out[0] = hmac_sha256(temp, {bytes(&one, 1)});
    out[1] = hmac_sha256(temp, {out[0], bytes(&two, 1)});
    wipe(temp);
    return out;
}

void encrypt(const key& k, std::uint64_t n, bytes ad, bytes plaintext, std::span<std::uint8_t> out) {
    const auto nonce = nonce_bytes(n);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                              ad.data(), ad.size(), nullptr, nonce.data(), k.data());
}

bool decrypt(const key& k, std::uint64_t n, bytes ad, bytes ciphertext, std::span<std::uint8_t> out) {
    if (ciphertext.size() < tag_size) return false;
    const auto nonce = nonce_bytes(n);
    unsigned long long written = 0;
    std::uint8_t none = 0;  // libsodium wants somewhere to write, even for an empty plaintext
    return crypto_aead_chacha20poly1305_ietf_decrypt(out.empty() ? &none : out.data(), &written, nullptr, ciphertext.data(),
                                                     ciphertext.size(), ad.data(), ad.size(), nonce.data(),
                                                     k.data()) == 0;
}

void random_bytes(std::span<std::uint8_t> out) { randombytes_buf(out.data(), out.size()); }

void wipe(std::span<std::uint8_t> secret) { sodium_memzero(secret.data(), secret.size()); }

}  // namespace noise
