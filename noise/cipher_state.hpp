// The framework's CipherState: a key (or none yet) and the nonce n that each message uses once.
// Handshake messages use it as the framework says; transport messages on a datagram network
// carry their nonce explicitly and set it before each message (the framework's SetNonce).
#pragma once

#include <optional>
#include <vector>

#include "noise/primitives.hpp"

namespace noise {

class cipher_state {
public:
    // The last nonce, 2^64-1, is reserved: a cipher state never encrypts with it.
    static constexpr std::uint64_t max_nonce = ~std::uint64_t{0};

    cipher_state() = default;
    explicit cipher_state(const key& k) : k_(k), has_key_(true) {}
    cipher_state(const cipher_state&) = default;
    cipher_state& operator=(const cipher_state&) = default;
    ~cipher_state() { wipe(k_); }

    bool has_key() const { return has_key_; }
    std::uint64_t nonce() const { return n_; }
    void set_nonce(std::uint64_t n) { n_ = n; }

    // EncryptWithAd into `out` (plaintext.size() + 16 bytes; the plaintext itself when there is
    // no key yet). False, with nothing written, when the nonces are used up.
    bool encrypt_with_ad(bytes ad, bytes plaintext, std::span<std::uint8_t> out);
    // DecryptWithAd into `out` (ciphertext.size() - 16 bytes with a key). False when the tag is
    // wrong; the nonce then stays as it was, as the framework says.
    bool decrypt_with_ad(bytes ad, bytes ciphertext, std::span<std::uint8_t> out);

    std::optional<std::vector<std::uint8_t>> encrypt_with_ad(bytes ad, bytes plaintext);
    std::optional<std::vector<std::uint8_t>> decrypt_with_ad(bytes ad, bytes ciphertext);

    // The framework's Rekey(): the key becomes the first 32 bytes of ENCRYPT(k, 2^64-1, "", zeros).
    void rekey();

    // The size of the ciphertext of `plaintext_size` bytes under this state.
    std::size_t sealed_size(std::size_t plaintext_size) const { return plaintext_size + (has_key_ ? tag_size : 0); }

private:
    key k_{};
    bool has_key_ = false;
    std::uint64_t n_ = 0;
};

}  // namespace noise
