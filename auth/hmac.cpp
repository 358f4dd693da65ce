// HMAC-SHA256 through OpenSSL's libcrypto, whose SHA-256 uses the processor's SHA instructions
// where it has them (several times libsodium's portable code on a packet of 600 bytes). A keyed
// context is kept for the last key used and copied for each message, so a key's own two blocks
// are hashed once, not for every packet. The tag comparison is libsodium's constant-time one.
#include "auth/hmac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace auth {
namespace {

struct ctx_free {
    void operator()(HMAC_CTX* c) const { HMAC_CTX_free(c); }
};
using hmac_ctx = std::unique_ptr<HMAC_CTX, ctx_free>;

// The context keyed with the last key, per thread.
class keyed_cache {
public:
    HMAC_CTX* keyed(std::span<const std::uint8_t> key) {
        if (!keyed_ || !std::equal(key.begin(), key.end(), key_.begin(), key_.end())) {
            keyed_.reset(HMAC_CTX_new());
            HMAC_Init_ex(keyed_.get(), key.data(), static_cast<int>(key.size()), EVP_sha256(), nullptr);
            key_.assign(key.begin(), key.end());
        }
        return keyed_.get();
    }
    HMAC_CTX* work() {
        if (!work_) work_.reset(HMAC_CTX_new());
        return work_.get();
    }
    ~keyed_cache() {
        if (!key_.empty()) sodium_memzero(key_.data(), key_.size());
    }

private:
    hmac_ctx keyed_, work_;
    std::vector<std::uint8_t> key_;
};

}  // namespace

tag hmac_sha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> message) {
    thread_local keyed_cache cache;
    HMAC_CTX* work = cache.work();
    HMAC_CTX_copy(work, cache.keyed(key));
    for (const auto& piece : message) HMAC_Update(work, piece.data(), piece.size());
    tag out;
    unsigned int length = 0;
    HMAC_Final(work, out.data(), &length);
    return out;
}

bool same_tag(std::span<const std::uint8_t, tag_size> a, std::span<const std::uint8_t, tag_size> b) {
    return sodium_memcmp(a.data(), b.data(), tag_size) == 0;
}

}  // namespace auth
