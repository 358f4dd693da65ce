// Key files: exactly 32 random bytes, stored raw, readable by their owner only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace auth {

inline constexpr std::size_t key_size = 32;
using key = std::array<std::uint8_t, key_size>;

// Writes a new key from the system's random source into a file that must not exist yet, with
// mode 0600. False, with a one-line reason in `error`, when it cannot (nothing is left behind).
bool write_new_key(const std::string& path, std::string& error);

// Reads a key file. Nothing, with a one-line reason in `error`, when it is missing, not a
// regular file (a FIFO is refused without waiting on it), owned by another user, not exactly
// 32 bytes, or open to group or others (a key others can read is no longer secret; one they can
// write is no longer ours).
std::optional<key> load_key(const std::string& path, std::string& error);

}  // namespace auth
