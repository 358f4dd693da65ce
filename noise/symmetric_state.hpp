// The framework's SymmetricState: the chaining key ck and the handshake hash h that every
// handshake message is mixed into, and the cipher state their keys feed.
#pragma once

#include <string_view>
#include <utility>

#include "noise/cipher_state.hpp"

namespace noise {

class symmetric_state {
public:
    // InitializeSymmetric(protocol_name).
    explicit symmetric_state(std::string_view protocol_name);
    symmetric_state(const symmetric_state&) = default;
    symmetric_state& operator=(const symmetric_state&) = default;
    ~symmetric_state() { wipe(ck_); }

    void mix_key(bytes input_key_material);
    void mix_hash(bytes data);

    // EncryptAndHash / DecryptAndHash. Nothing when the cipher state refuses.
    std::optional<std::vector<std::uint8_t>> encrypt_and_hash(bytes plaintext);
    std::optional<std::vector<std::uint8_t>> decrypt_and_hash(bytes ciphertext);

    // Split(): the cipher states for initiator-to-responder and responder-to-initiator.
    std::pair<cipher_state, cipher_state> split() const;

    const digest& handshake_hash() const { return h_; }
    bool has_key() const { return cipher_.has_key(); }

private:
    digest ck_{};
    digest h_{};
    cipher_state cipher_;
};

}  // namespace noise
