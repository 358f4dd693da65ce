// SIGTERM, SIGINT and SIGHUP as a request to stop: the handler only writes to a pipe that the
// host watches, so the main loop wakes and ends in its own time, restoring what it changed.
#pragma once

namespace agent {

// Installs the handlers (once) and ignores SIGPIPE, so a closed output is an error, not death.
void install_stop_signals();
bool stop_requested();
// The signal that asked for the stop, or 0.
int stop_signal();

}  // namespace agent
