// The agent's main loop: one station answering requests from the screen its source keeps, until
// a stop signal or the end of the source's program.
#pragma once

#include "agent/options.hpp"

namespace agent {

// Runs the agent the options describe; returns the process's exit code.
int run_agent(const options& o);

}  // namespace agent
