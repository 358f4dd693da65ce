// The framework's HandshakeState for one pattern, XX, under the protocol name
// Noise_XX_25519_ChaChaPoly_SHA256:
//     -> e
//     <- e, ee, s, es
//     -> s, se
// Both sides learn each other's static public key; the initiator's travels encrypted and
// authenticated under keys only the two sides share. After the third message, split() gives
// each side its sending and receiving cipher states.
#pragma once

#include "noise/symmetric_state.hpp"

namespace noise {

inline constexpr std::string_view protocol_name = "Noise_XX_25519_ChaChaPoly_SHA256";

enum class role { initiator, responder };

struct transport_states {
    cipher_state send;
    cipher_state receive;
};

class xx_handshake {
public:
    // Initialize(): `ephemeral` is only for test vectors; without it a fresh pair is made for
    // the first message this side writes.
    xx_handshake(role side, bytes prologue, const key_pair& static_keys,
                 std::optional<key_pair> ephemeral = std::nullopt);

    // WriteMessage(payload): the next message, when it is this side's turn. Nothing when it is
    // not, when the handshake has failed, or when a DH result is refused (the handshake has
    // then failed: start a new one).
    std::optional<std::vector<std::uint8_t>> write_message(bytes payload);
    // ReadMessage(message): the payload of the peer's next message. Nothing when it is not
    // theirs to send, when it is malformed or fails to decrypt (the handshake has then failed).
    std::optional<std::vector<std::uint8_t>> read_message(bytes message);

    // The size of message `index` (0, 1, 2) carrying `payload_size` bytes.
    static std::size_t message_size(int index, std::size_t payload_size);

    bool finished() const { return next_ == 3 && !failed_; }
    bool failed() const { return failed_; }
    bool my_turn() const { return !failed_ && next_ < 3 && (next_ % 2 == 0) == (side_ == role::initiator); }
    // The peer's static public key, once its message carrying it has been read.
    const std::optional<key>& remote_static() const { return remote_static_; }
    const digest& handshake_hash() const { return state_.handshake_hash(); }

    // Split() seen from this side. Only once finished.
    transport_states split() const;

private:
    bool write_tokens(std::vector<std::uint8_t>& out);
    bool read_tokens(bytes& in);
    bool mix_dh(const key_pair& ours, const std::optional<key>& theirs);
    bool write_ephemeral(std::vector<std::uint8_t>& out);
    bool write_static(std::vector<std::uint8_t>& out);
    bool read_ephemeral(bytes& in);
    bool read_static(bytes& in);

    role side_;
    symmetric_state state_;
    key_pair s_;
    std::optional<key_pair> e_;
    std::optional<key> remote_static_;
    std::optional<key> remote_ephemeral_;
    int next_ = 0;  // the index of the next message, 0-2
    bool failed_ = false;
};

}  // namespace noise
