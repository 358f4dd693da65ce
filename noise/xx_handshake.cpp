// XX's three messages, token by token, as the framework's WriteMessage and ReadMessage
// process them. A failure of any token fails the whole handshake.
#include "noise/xx_handshake.hpp"

#include <algorithm>

namespace noise {
namespace {

key key_from(bytes in) {
    key k;
    std::copy_n(in.begin(), key_size, k.begin());
    return k;
}

}  // namespace

xx_handshake::xx_handshake(role side, bytes prologue, const key_pair& static_keys, std::optional<key_pair> ephemeral)
    : side_(side), state_(protocol_name), s_(static_keys), e_(std::move(ephemeral)) {
    state_.mix_hash(prologue);
}

std::size_t xx_handshake::message_size(int index, std::size_t payload_size) {
    switch (index) {
        case 0: return key_size + payload_size;
        case 1: return key_size + key_size + tag_size + payload_size + tag_size;
        default: return key_size + tag_size + payload_size + tag_size;
    }
}

bool xx_handshake::mix_dh(const key_pair& ours, const std::optional<key>& theirs) {
    if (!theirs) return false;
    auto shared = dh(ours, *theirs);
    if (!shared) return false;
    state_.mix_key(*shared);
    wipe(*shared);
    return true;
}

bool xx_handshake::write_ephemeral(std::vector<std::uint8_t>& out) {
    if (!e_) e_ = generate_key_pair();
    out.insert(out.end(), e_->public_key.begin(), e_->public_key.end());
    state_.mix_hash(e_->public_key);
    return true;
}

bool xx_handshake::write_static(std::vector<std::uint8_t>& out) {
    auto sealed = state_.encrypt_and_hash(s_.public_key);
    if (!sealed) return false;
    out.insert(out.end(), sealed->begin(), sealed->end());
    return true;
}

bool xx_handshake::read_ephemeral(bytes& in) {
    if (in.size() < key_size) return false;
    remote_ephemeral_ = key_from(in);
    state_.mix_hash(in.first(key_size));
    in = in.subspan(key_size);
    return true;
}

bool xx_handshake::read_static(bytes& in) {
    const std::size_t size = key_size + (state_.has_key() ? tag_size : 0);
    if (in.size() < size) return false;
    auto opened = state_.decrypt_and_hash(in.first(size));
    if (!opened) return false;
    remote_static_ = key_from(*opened);
    in = in.subspan(size);
    return true;
}

bool xx_handshake::write_tokens(std::vector<std::uint8_t>& out) {
    switch (next_) {
        case 0:  // -> e
            return write_ephemeral(out);
        case 1:  // <- e, ee, s, es
            return write_ephemeral(out) && mix_dh(*e_, remote_ephemeral_) && write_static(out) &&
                   mix_dh(s_, remote_ephemeral_);
        default:  // -> s, se
            return write_static(out) && mix_dh(s_, remote_ephemeral_);
    }
}

bool xx_handshake::read_tokens(bytes& in) {
    switch (next_) {
        case 0:  // -> e
            return read_ephemeral(in);
        case 1:  // <- e, ee, s, es
            return read_ephemeral(in) && mix_dh(*e_, remote_ephemeral_) && read_static(in) &&
                   mix_dh(*e_, remote_static_);
        default:  // -> s, se
            return read_static(in) && mix_dh(*e_, remote_static_);
    }
}

std::optional<std::vector<std::uint8_t>> xx_handshake::write_message(bytes payload) {
    if (!my_turn()) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(message_size(next_, payload.size()));
    std::optional<std::vector<std::uint8_t>> sealed;
    if (write_tokens(out)) sealed = state_.encrypt_and_hash(payload);
    if (!sealed) {
        failed_ = true;
        return std::nullopt;
    }
    out.insert(out.end(), sealed->begin(), sealed->end());
    ++next_;
    return out;
}

std::optional<std::vector<std::uint8_t>> xx_handshake::read_message(bytes message) {
    if (failed_ || next_ >= 3 || my_turn()) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> payload;
    if (read_tokens(message)) payload = state_.decrypt_and_hash(message);
    if (!payload) {
        failed_ = true;
        return std::nullopt;
    }
    ++next_;
    return payload;
}

transport_states xx_handshake::split() const {
    auto [initiator_to_responder, responder_to_initiator] = state_.split();
    if (side_ == role::initiator) return {initiator_to_responder, responder_to_initiator};
    return {responder_to_initiator, initiator_to_responder};
}

}  // namespace noise
