// The station list: a status request to every station, and a line for each one that answers.
// Through an IPXNET server the request is one broadcast (node FFFFFFFFFFFF), which the server
// relays to every station it knows. Straight over UDP there is no broadcast to lean on, so the
// request goes to every port of a range on one IPv4 address (by default 34793-34812 on
// 127.0.0.1: the agents of one machine).
#pragma once

#include "agent/options.hpp"

namespace agent {

// How long answers are awaited after the last request: the console's own 18 ticks.
inline constexpr int scan_wait_ms = 1000;

// Runs --scan; returns the exit code (0 when some station answered, 1 when none did or the
// menu could not be written).
int run_scan(const options& o);

}  // namespace agent
