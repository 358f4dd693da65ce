// CipherState's rules: no key means no encryption; each nonce once; a failed decryption
// changes nothing.
#include "noise/cipher_state.hpp"

#include <algorithm>

namespace noise {

bool cipher_state::encrypt_with_ad(bytes ad, bytes plaintext, std::span<std::uint8_t> out) {
    if (!has_key_) {
        std::copy(plaintext.begin(), plaintext.end(), out.begin());
        return true;
    }
    if (n_ == max_nonce) return false;
    encrypt(k_, n_, ad, plaintext, out.first(plaintext.size() + tag_size));
    ++n_;
    return true;
}

bool cipher_state::decrypt_with_ad(bytes ad, bytes ciphertext, std::span<std::uint8_t> out) {
    if (!has_key_) {
        std::copy(ciphertext.begin(), ciphertext.end(), out.begin());
        return true;
    }
    if (n_ == max_nonce || ciphertext.size() < tag_size) return false;
    if (!decrypt(k_, n_, ad, ciphertext, out.first(ciphertext.size() - tag_size))) return false;
    ++n_;
    return true;
}

std::optional<std::vector<std::uint8_t>> cipher_state::encrypt_with_ad(bytes ad, bytes plaintext) {
    std::vector<std::uint8_t> out(sealed_size(plaintext.size()));
    if (!encrypt_with_ad(ad, plaintext, out)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> cipher_state::decrypt_with_ad(bytes ad, bytes ciphertext) {
    if (has_key_ && ciphertext.size() < tag_size) return std::nullopt;
    std::vector<std::uint8_t> out(ciphertext.size() - (has_key_ ? tag_size : 0));
    if (!decrypt_with_ad(ad, ciphertext, out)) return std::nullopt;
    return out;
}

void cipher_state::rekey() {
    const std::array<std::uint8_t, key_size> zeros{};
    std::array<std::uint8_t, key_size + tag_size> sealed;
    encrypt(k_, max_nonce, {}, zeros, sealed);
    std::copy_n(sealed.begin(), key_size, k_.begin());
    wipe(sealed);
}

}  // namespace noise
