// The agent's main loop: one station answering requests from the screen its source keeps, until
// a stop signal or the end of the source's program.
#pragma once

#include <string>

#include "agent/options.hpp"

namespace agent {

// Runs the agent the options describe; returns the process's exit code.
int run_agent(const options& o);

// --new-station-key: writes a new station key pair into `file` and `file`.pub (never over an
// existing one) and prints its fingerprint; the exit code.
int write_station_key(const std::string& file);

}  // namespace agent
