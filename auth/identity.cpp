// Key pair files, base64 through libsodium.
#include "auth/identity.hpp"

#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "auth/private_file.hpp"

namespace auth {
namespace {

constexpr std::size_t base64_key_size = 44;  // 32 bytes, padded

std::string to_base64(noise::bytes b, int variant) {
    std::string out(sodium_base64_encoded_len(b.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), variant);
    out.resize(out.find('\0'));
    return out;
}

std::optional<noise::key> key_from_base64(std::string_view text) {
    if (text.size() != base64_key_size) return std::nullopt;
    noise::key k;
    std::size_t size = 0;
    if (sodium_base642bin(k.data(), k.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        size != k.size())
        return std::nullopt;
    return k;
}

// The type word and the key word of "TYPE KEY [COMMENT]".
std::optional<noise::key> key_of_line(std::string_view line, std::string_view type) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, type.size()) != type || line.size() <= type.size() || line[type.size()] != ' ')
        return std::nullopt;
    std::string_view rest = line.substr(type.size() + 1);
    return key_from_base64(rest.substr(0, rest.find(' ')));
}

}  // namespace

std::string fingerprint(const noise::key& public_key) {
    const noise::digest d = noise::sha256({public_key});
    return "SHA256:" + to_base64(d, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

std::string public_key_line(const noise::key& public_key, std::string_view comment) {
    std::string line(public_key_type);
    line += ' ' + to_base64(public_key, sodium_base64_VARIANT_ORIGINAL);
    if (!comment.empty()) line += ' ' + std::string(comment);
    return line;
}

std::optional<noise::key> parse_public_key_line(std::string_view line) { return key_of_line(line, public_key_type); }

std::string public_file_of(const std::string& private_path) { return private_path + ".pub"; }

bool write_new_identity(const std::string& private_path, std::string_view comment, std::string& error) {
    if (!noise::start()) {
        error = private_path + ": the random source cannot be started";
        return false;
    }
    const noise::key_pair pair = noise::generate_key_pair();
    std::string secret_line(private_key_type);
    secret_line += ' ' + to_base64(pair.secret, sodium_base64_VARIANT_ORIGINAL);
    if (!comment.empty()) secret_line += ' ' + std::string(comment);
    secret_line += '\n';
    const bool written = write_new_file(private_path, secret_line, 0600, error);
    sodium_memzero(secret_line.data(), secret_line.size());
    if (!written) return false;
    if (!write_new_file(public_file_of(private_path), public_key_line(pair.public_key, comment) + "\n", 0644, error)) {
        ::unlink(private_path.c_str());
        return false;
    }
    return true;
}

std::optional<noise::key_pair> load_identity(const std::string& private_path, std::string& error, file_trust trust) {
    auto content = read_checked_file(private_path, trust, 4096, error);
    if (!content) return std::nullopt;
    auto secret = key_of_line(*content, private_key_type);
    sodium_memzero(content->data(), content->size());
    if (!secret) {
        error = private_path + " is not a Kestro private key (one line: " + std::string(private_key_type) +
                " and the key in base64)";
        return std::nullopt;
    }
    if (!noise::start()) {
        error = private_path + ": the crypto library cannot be started";
        return std::nullopt;
    }
    noise::key_pair pair = noise::key_pair_from_secret(*secret);
    noise::wipe(*secret);
    return pair;
}

std::string configuration_folder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/kestro";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = ::getpwuid(::geteuid());
        home = user ? user->pw_dir : "/";
    }
    return std::string(home) + "/.config/kestro";
}

std::string identity_path() {
    if (const char* set = std::getenv("KESTRO_IDENTITY"); set && *set) return set;
    return configuration_folder() + "/identity";
}

std::string default_comment() {
    std::array<char, 256> host{};
    ::gethostname(host.data(), host.size() - 1);
    const passwd* user = ::getpwuid(::geteuid());
    return std::string(user ? user->pw_name : "user") + "@" + host.data();
}

}  // namespace auth
