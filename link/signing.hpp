// Signed requests from the console: with KESTRO_KEY_FILE naming a key file, every request goes
// in the signed form (record byte 1 'S', a counter and a tag in a third fragment) and only
// signed replies carrying its counter count as answers. Without the setting nothing changes: the
// requests are byte for byte the plain ones. A setting whose key file cannot be used (missing,
// open to others, the wrong size) sends nothing at all rather than falling back to plain
// requests; `kestro` refuses such a setting at start, so this is only met by direct callers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "auth/key_file.hpp"

namespace nodelink {

inline constexpr const char* key_file_variable = "KESTRO_KEY_FILE";

struct signing_setting {
    bool wanted = false;            // KESTRO_KEY_FILE is set
    std::optional<auth::key> key;   // and its key could be read
    std::string problem;            // why not, when it could not
};

// Read from the environment at the first call.
const signing_setting& signing();
// Forgets what was read (tests change the setting).
void reset_signing();

// Completes the send ECB for the request in ipxcommand_send (its header filled in): a third
// fragment with the next counter and the tag.
void sign_request();
// True when the completed listen holds a signed reply of `data_wanted` data bytes with the
// counter of the last request signed and a valid tag.
bool signed_reply_valid(std::size_t data_wanted);

}  // namespace nodelink
