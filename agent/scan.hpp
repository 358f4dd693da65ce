// The station list (--scan): the stations that answer a status request (station/scan.hpp says
// whom it asks: through a server one broadcast, else the ports of --ports on --address), printed
// one a line and, with --menu, written as a menu file.
#pragma once

#include "agent/options.hpp"

namespace agent {

// Runs --scan; returns the exit code (0 when some station answered, 1 when none did or the
// menu could not be written).
int run_scan(const options& o);

}  // namespace agent
