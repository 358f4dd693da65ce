// Sending the scan's requests and collecting the answers.
#include "watch/scan.hpp"

#include <arpa/inet.h>

#include <map>

#include "ipx/udp_transport.hpp"
#include "pc/host.hpp"
#include "watch/poller.hpp"
#include "watch/wire.hpp"

namespace watch {
namespace {

constexpr std::size_t requests_per_burst = 32;  // then what has come back is taken in

std::string station_name(const ipx::node_address& node) {
    return std::to_string(node[0]) + "." + std::to_string(node[1]) + "." + std::to_string(node[2]) + "." +
           std::to_string(node[3]) + ":" + std::to_string(node[4] << 8 | node[5]);
}

}  // namespace

std::vector<menu_station> scan_stations(ipx_socket& socket, bool through_server) {
    std::map<station_address, bool> found;
    const auto take = [&] {
        socket.take_received([&](std::span<const std::uint8_t> p) {
            if (wire::read_reply(p, wire::status_request())) found[wire::source_of(p)] = true;
        });
    };
    if (through_server) {
        socket.send(wire::request_packet({{}, ipx::broadcast_node}, wire::status_request()), ipx::broadcast_node);
    } else {
        for (int k = 0; k < scan_ports; ++k) {
            const ipx::node_address node = ipx::node_of(INADDR_LOOPBACK, static_cast<std::uint16_t>(scan_first_port + k));
            socket.send(wire::request_packet({{}, node}, wire::status_request()), node);
            if ((k + 1) % requests_per_burst == 0) pc::serve_events(pc::duration::zero()), take();
        }
    }
    const clock::time_point deadline = clock::now() + 18 * tick;
    for (clock::time_point now = clock::now(); now < deadline; now = clock::now()) {
        pc::serve_events(std::chrono::duration_cast<pc::duration>(deadline - now));
        take();
    }
    std::vector<menu_station> stations;
    for (const auto& [address, yes] : found) {
        if (address.node == socket.node()) continue;
        stations.push_back({station_name(address.node), "scan", address, {}});
    }
    return stations;
}

}  // namespace watch
