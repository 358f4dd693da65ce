// The station's log of what consoles had it do: one line on standard error for every command
// taken or refused inside a session (a message, a lock, an unlock, a power off, and a lock that
// ended by itself), saying when, what, and who: the console's key fingerprint, the comment of
// its line in the authorised-consoles file, and the address it spoke from. Every command is
// told, none held back: they come only from authorised consoles, one line per request.
#pragma once

#include <string>

#include "noise/primitives.hpp"
#include "station/protocol.hpp"

namespace agent {

struct console_identity {
    noise::key key{};
    std::string comment;            // from the authorised-consoles file; "" when none
    station::socket_address from{};  // network, node, socket
};

// "console SHA256:... (alice@desk) at [00000000] [7F0000019C40]", the comment made safe to print.
std::string console_words(const console_identity& who);
// The local time now, "2025-03-01 09:00:00 +0100".
std::string time_words();
// Writes "kestro-agent: TIME WHAT from CONSOLE: OUTCOME" (without "from" when `who` is null).
void log_command(const std::string& what, const console_identity* who, const std::string& outcome);

}  // namespace agent
