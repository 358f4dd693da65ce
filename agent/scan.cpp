// Sending the status requests of a scan and collecting the answers.
#include "agent/scan.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "agent/endpoint.hpp"
#include "agent/node_text.hpp"
#include "agent/request.hpp"
#include "agent/station_menu.hpp"
#include "agent/stop_signals.hpp"
#include "ipx/packet.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/host.hpp"

namespace agent {
namespace {

namespace pk = ipx::packet;
using clock = std::chrono::steady_clock;

constexpr std::size_t requests_per_burst = 32;  // then the answers so far are taken in

std::array<std::uint8_t, request_size> status_request(const ipx::network_number& network,
                                                      const ipx::node_address& node) {
    std::array<std::uint8_t, request_size> p{};
    pk::put16(p, pk::checksum, 0xFFFF);
    pk::put16(p, pk::length, request_size);
    p[pk::packet_type] = reply_packet_type;
    pk::put_network(p, pk::destination_network, network);
    pk::put_node(p, pk::destination_node, node);
    pk::put16(p, pk::destination_socket, agent_socket);
    p[ipx::header_size + record::command] = command_status;
    p[ipx::header_size + record::marker] = request_marker;
    return p;
}

class collector {
public:
    explicit collector(endpoint& e) : station_(e) {}

    void sent(const ipx::node_address& to) { sent_at_[to] = clock::now(); }
    void broadcast_sent() { broadcast_at_ = clock::now(); }

    void take() {
        station_.take_received([this](std::span<const std::uint8_t> p) {
            if (p.size() < request_size || pk::get16(p, pk::source_socket) != agent_socket) return;
            const ipx::node_address from = pk::get_node(p, pk::source_node);
            if (found_.count(from)) return;
            found_station s;
            std::copy_n(p.begin() + pk::source_network, s.network.size(), s.network.begin());
            s.node = from;
            s.mode = p[ipx::header_size + record::mode];
            const auto asked = sent_at_.find(from);
            const clock::time_point start = asked != sent_at_.end() ? asked->second : broadcast_at_;
            s.round_trip_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
            found_[from] = s;
        });
    }

    std::vector<found_station> stations() const {
        std::vector<found_station> list;
        for (const auto& [node, s] : found_) list.push_back(s);
        return list;  // in node order
    }

private:
    endpoint& station_;
    std::map<ipx::node_address, clock::time_point> sent_at_;
    clock::time_point broadcast_at_ = clock::now();
    std::map<ipx::node_address, found_station> found_;
};

void wait_for_answers(collector& c) {
    const auto deadline = clock::now() + std::chrono::milliseconds(scan_wait_ms);
    for (auto now = clock::now(); now < deadline && !stop_requested(); now = clock::now()) {
        pc::current_host().idle(deadline - now);
        c.take();
    }
}

void ask_range(endpoint& station, collector& c, const options& o) {
    in_addr a{};
    inet_pton(AF_INET, o.scan_address.c_str(), &a);
    const std::uint32_t host = ntohl(a.s_addr);
    std::size_t in_burst = 0;
    for (unsigned port = o.first_port; port <= o.last_port; ++port) {
        const ipx::node_address node = ipx::node_of(host, static_cast<std::uint16_t>(port));
        c.sent(node);
        station.send(status_request(o.network.network, node), node);
        if (++in_burst == requests_per_burst) {
            in_burst = 0;
            c.take();
        }
    }
}

}  // namespace

int run_scan(const options& o) {
    install_stop_signals();
    std::string error;
    std::unique_ptr<endpoint> station = endpoint::open(o.network, console_socket, error);
    if (!station) {
        std::fprintf(stderr, "kestro-agent: %s\n", error.c_str());
        return 1;
    }
    // Before asking anybody: a menu that could not be written afterwards is said now.
    if (o.menu_file && !station_menu_writable(*o.menu_file, o.force, error)) {
        std::fprintf(stderr, "kestro-agent: %s\n", error.c_str());
        return 1;
    }
    collector c(*station);
    if (o.network.server_host) {
        c.broadcast_sent();
        station->send(status_request(o.network.network, ipx::broadcast_node), ipx::broadcast_node);
    } else {
        ask_range(*station, c, o);
    }
    wait_for_answers(c);

    std::vector<found_station> stations = c.stations();
    learn_host_names(stations);
    for (const found_station& s : stations)
        std::printf("%s  %-36s %8.3f ms\n", menu_address(s.network, s.node).c_str(), mode_description(s.mode).c_str(),
                    s.round_trip_ms);
    std::fflush(stdout);
    if (stations.empty()) {
        std::fprintf(stderr, "kestro-agent: no station answered\n");
        return 1;
    }
    if (o.menu_file) {
        if (!write_station_menu(*o.menu_file, stations, error)) {
            std::fprintf(stderr, "kestro-agent: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "kestro-agent: %zu station%s written to %s and %s\n", stations.size(),
                     stations.size() == 1 ? "" : "s", o.menu_file->c_str(), layout_name(*o.menu_file).c_str());
    }
    return 0;
}

}  // namespace agent
