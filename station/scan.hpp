// The scan: which stations answer a status request. Through an IPXNET server it is one
// broadcast, which the server relays to every station it knows; straight over UDP there is no
// broadcast, so the request goes to every port of a range on one IPv4 address (by default the
// agents of this machine, on the agent's default port and the next 255). kestro-agent --scan
// and kestro-watch --scan both ask this set, and both take --ports to change the range.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "station/address.hpp"
#include "station/ipx_client.hpp"

namespace station {

inline constexpr std::uint16_t default_agent_port = 34793;
inline constexpr unsigned default_scan_ports = 256;  // 34793-35048
inline constexpr unsigned largest_scan = 4096;       // ports one scan may ask

// Whom a scan asks in direct mode (through a server it is always the broadcast).
struct scan_targets {
    std::uint32_t host = 0x7F000001;  // IPv4, host byte order
    std::uint16_t first_port = default_agent_port;
    std::uint16_t last_port = default_agent_port + default_scan_ports - 1;
};

// "A-B" or "A" (ports 1-65535, A <= B, at most largest_scan of them) into `t`; false, with a
// one-line reason naming the bad value, otherwise.
bool parse_ports(std::string_view text, scan_targets& t, std::string& error);
// "34793-35048".
std::string ports_text(const scan_targets& t);

struct scan_answer {
    address from;
    std::uint8_t mode = 0;
    double round_trip_ms = 0;
};

// Asks and waits the console's 18 ticks for answers, serving the client's events meanwhile with
// `idle` (which waits at most the time it is given). `stop` ends the wait early when it says
// so. The stations that answered, this one left out, in address order.
using idle_function = std::function<void(std::chrono::steady_clock::duration)>;
std::vector<scan_answer> scan(ipx_client& client, bool through_server, const scan_targets& targets,
                              const idle_function& idle, const std::function<bool()>& stop = {});

}  // namespace station
