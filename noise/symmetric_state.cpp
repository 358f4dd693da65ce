// SymmetricState for SHA256 (HASHLEN 32, so a 32-byte cipher key is taken whole).
#include "noise/symmetric_state.hpp"

#include <algorithm>

namespace noise {

symmetric_state::symmetric_state(std::string_view protocol_name) {
    const bytes name(reinterpret_cast<const std::uint8_t*>(protocol_name.data()), protocol_name.size());
    if (name.size() <= hash_size) {
        std::copy(name.begin(), name.end(), h_.begin());  // padded with zeros
    } else {
        h_ = sha256({name});
    }
    ck_ = h_;
}

void symmetric_state::mix_key(bytes input_key_material) {
    auto [ck, temp_k] = hkdf2(ck_, input_key_material);
    ck_ = ck;
    key k;
    std::copy_n(temp_k.begin(), key_size, k.begin());
    cipher_ = cipher_state(k);
    wipe(k);
    wipe(ck);
    wipe(temp_k);
}

void symmetric_state::mix_hash(bytes data) { h_ = sha256({h_, data}); }

std::optional<std::vector<std::uint8_t>> symmetric_state::encrypt_and_hash(bytes plaintext) {
    auto ciphertext = cipher_.encrypt_with_ad(h_, plaintext);
    if (ciphertext) mix_hash(*ciphertext);
    return ciphertext;
}

std::optional<std::vector<std::uint8_t>> symmetric_state::decrypt_and_hash(bytes ciphertext) {
    auto plaintext = cipher_.decrypt_with_ad(h_, ciphertext);
    if (plaintext) mix_hash(ciphertext);
    return plaintext;
}

std::pair<cipher_state, cipher_state> symmetric_state::split() const {
    auto [k1, k2] = hkdf2(ck_, {});
    key first, second;
    std::copy_n(k1.begin(), key_size, first.begin());
    std::copy_n(k2.begin(), key_size, second.begin());
    std::pair<cipher_state, cipher_state> states{cipher_state(first), cipher_state(second)};
    wipe(first);
    wipe(second);
    wipe(k1);
    wipe(k2);
    return states;
}

}  // namespace noise
