// Asking for the stations, then printing and writing what answered.
#include "agent/scan.hpp"

#include <cstdio>

#include "agent/node_text.hpp"
#include "agent/station_menu.hpp"
#include "agent/stop_signals.hpp"
#include "pc/host.hpp"
#include "station/ipx_client.hpp"
#include "station/scan.hpp"

namespace agent {
namespace {

int fail(const std::string& error) {
    std::fprintf(stderr, "kestro-agent: %s\n", error.c_str());
    return 1;
}

std::vector<found_station> ask(station::ipx_client& client, const options& o) {
    const auto idle = [](std::chrono::steady_clock::duration d) { pc::current_host().idle(d); };
    std::vector<found_station> found;
    for (const station::scan_answer& a :
         station::scan(client, o.network.server_host.has_value(), o.scan_targets, idle, stop_requested))
        found.push_back({a.from.network, a.from.node, a.mode, a.round_trip_ms, {}});
    return found;
}

}  // namespace

int run_scan(const options& o) {
    install_stop_signals();
    std::string error;
    std::unique_ptr<station::ipx_client> client =
        station::ipx_client::open(o.network, station::console_socket, error, station::console_sizes);
    if (!client) return fail(error);
    // Before asking anybody: a menu that could not be written afterwards is said now.
    if (o.menu_file && !station_menu_writable(*o.menu_file, o.force, error)) return fail(error);

    std::vector<found_station> stations = ask(*client, o);
    learn_host_names(stations);
    for (const found_station& s : stations)
        std::printf("%s  %-36s %8.3f ms\n", menu_address(s.network, s.node).c_str(), mode_description(s.mode).c_str(),
                    s.round_trip_ms);
    std::fflush(stdout);
    if (stations.empty()) return fail("no station answered");
    if (o.menu_file) {
        if (!write_station_menu(*o.menu_file, stations, error)) return fail(error);
        std::fprintf(stderr, "kestro-agent: %zu station%s written to %s and %s\n", stations.size(),
                     stations.size() == 1 ? "" : "s", o.menu_file->c_str(), layout_name(*o.menu_file).c_str());
    }
    return 0;
}

}  // namespace agent
