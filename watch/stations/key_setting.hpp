// The key the overview signs with: --key FILE, else KESTRO_KEY_FILE.
#pragma once

#include <optional>
#include <string>

#include "auth/key_file.hpp"

namespace watch {

inline constexpr const char* key_file_variable = "KESTRO_KEY_FILE";

// The key named by --key, else by KESTRO_KEY_FILE; nothing when neither is given. A key file that
// cannot be used is an error (a one-line reason), never a silent fall back to plain requests.
std::optional<auth::key> key_for_watch(const std::optional<std::string>& key_option, std::string& error, bool& failed);

}  // namespace watch
