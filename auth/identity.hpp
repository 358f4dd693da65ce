// Identities: a console's or a station's X25519 key pair in two files, as SSH keeps a user's.
//
//   FILE      (mode 0600)  kestro-x25519-private BASE64-SECRET COMMENT
//   FILE.pub               kestro-x25519 BASE64-PUBLIC COMMENT
//
// A public key line is also the form of each line of an authorised-consoles file. A key is
// named to people by its fingerprint, SHA256: and the unpadded base64 of its SHA-256.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/private_file.hpp"
#include "noise/primitives.hpp"

namespace auth {

inline constexpr std::string_view public_key_type = "kestro-x25519";
inline constexpr std::string_view private_key_type = "kestro-x25519-private";

std::string fingerprint(const noise::key& public_key);

// "kestro-x25519 BASE64 COMMENT" (no comment, no trailing blank, when `comment` is empty).
std::string public_key_line(const noise::key& public_key, std::string_view comment);
// The key of a public key line; nothing when the line is not one (the comment may be anything).
std::optional<noise::key> parse_public_key_line(std::string_view line);

// The public file's name for a private one.
std::string public_file_of(const std::string& private_path);

// Writes a new pair: FILE (0600) and FILE.pub (0644). Never overwrites either.
bool write_new_identity(const std::string& private_path, std::string_view comment, std::string& error);

// Reads FILE, refusing it as SSH would (not a regular file, not ours, open to others, not
// one private key line). The public half is computed from the secret; FILE.pub is not needed.
// `trust` credential: FILE is one the service manager passed (see private_file.hpp).
std::optional<noise::key_pair> load_identity(const std::string& private_path, std::string& error,
                                             file_trust trust = file_trust::secret);

// Where a console's identity is: the setting KESTRO_IDENTITY, else identity in Kestro's
// configuration folder ($XDG_CONFIG_HOME/kestro, else ~/.config/kestro).
std::string identity_path();
// Kestro's configuration folder, as above.
std::string configuration_folder();

// The comment for new keys: user@host.
std::string default_comment();

}  // namespace auth
