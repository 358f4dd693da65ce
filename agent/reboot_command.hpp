// The command an authenticated reboot request runs (--reboot-command): through /bin/sh -c, in
// its own process group, without waiting for it; it is reaped when it ends.
#pragma once

#include <string>

namespace agent {

// Starts `command`; false with a one-line reason when it cannot be started.
bool start_reboot_command(const std::string& command, std::string& error);
// Collects reboot commands that have ended (called from the request loop).
void reap_reboot_commands();

}  // namespace agent
