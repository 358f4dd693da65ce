// The commands an authenticated reboot or power off runs (--reboot-command, --poweroff-command): through /bin/sh -c, in
// its own process group, without waiting for it; it is reaped when it ends.
#pragma once

#include <string>

namespace agent {

// Starts `command`; false with a one-line reason when it cannot be started.
bool start_reboot_command(const std::string& command, std::string& error);
// The same for another of the station's commands (`what`: "power off"), run the same way.
bool start_station_command(const std::string& command, const std::string& what, std::string& error);
// Collects reboot commands that have ended (called from the request loop).
void reap_reboot_commands();

}  // namespace agent
