// Reading the small files that hold keys, with the checks SSH makes before it trusts one:
// a regular file (looked at without blocking, so a FIFO or a device never hangs a start),
// owned by the user running the program, and for a secret not open to group or others. The
// reason a file is refused is one line naming the file.
#pragma once

#include <optional>
#include <string>

namespace auth {

enum class file_trust {
    secret,      // owned by us, no permission for group or others (a private key)
    listed,      // owned by us or by root, writable by nobody else (authorised consoles, known stations)
    credential,  // a private key the service manager passed (owned by us or by root; its directory,
                 // open to this service alone, keeps it private, whatever the file's mode or ACL)
};

// The whole file, at most `most` bytes; nothing, with the reason in `error`, when it is
// missing, unreadable, larger, or fails the checks of `trust`.
std::optional<std::string> read_checked_file(const std::string& path, file_trust trust, std::size_t most,
                                             std::string& error);

// Writes `content` into a new file (never over an existing one) with mode `mode`.
bool write_new_file(const std::string& path, const std::string& content, unsigned mode, std::string& error);

}  // namespace auth
