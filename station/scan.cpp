// Sending the scan's requests and collecting the answers.
#include "station/scan.hpp"

#include <map>

#include "ipx/udp_transport.hpp"
#include "station/wire.hpp"

namespace station {
namespace {

using clock = std::chrono::steady_clock;

constexpr std::size_t requests_per_burst = 32;  // then what has come back is taken in
constexpr auto answer_wait = std::chrono::microseconds(18 * 54925);

class collector {
public:
    explicit collector(ipx_client& c) : client_(c) {}
    void sent(const ipx::node_address& to) { sent_at_[to] = clock::now(); }
    void take() {
        client_.take_received([this](std::span<const std::uint8_t> p) {
            const std::optional<reply> r = read_reply(p, status_request());
            if (!r) return;
            const address from = source_of(p);
            if (from.node == client_.node() || found_.count(from)) return;
            const auto asked = sent_at_.find(from.node);
            const clock::time_point start = asked != sent_at_.end() ? asked->second : started_;
            found_[from] = {from, r->mode, std::chrono::duration<double, std::milli>(clock::now() - start).count()};
        });
    }
    std::vector<scan_answer> answers() const {
        std::vector<scan_answer> list;
        for (const auto& [from, a] : found_) list.push_back(a);
        return list;
    }

private:
    ipx_client& client_;
    clock::time_point started_ = clock::now();
    std::map<ipx::node_address, clock::time_point> sent_at_;
    std::map<address, scan_answer> found_;
};

}  // namespace

bool parse_ports(std::string_view text, scan_targets& t, std::string& error) {
    const std::size_t dash = text.find('-');
    const auto a = ipx::parse_port(text.substr(0, dash));
    const auto b = dash == std::string_view::npos ? a : ipx::parse_port(text.substr(dash + 1));
    if (!a || !b || *a == 0 || *b < *a) {
        error = "--ports " + std::string(text) + " is not a range of ports such as " + ports_text({});
        return false;
    }
    if (*b - *a + 1u > largest_scan) {
        error = "--ports " + std::string(text) + " asks more than " + std::to_string(largest_scan) + " ports";
        return false;
    }
    t.first_port = *a;
    t.last_port = *b;
    return true;
}

std::string ports_text(const scan_targets& t) {
    return std::to_string(t.first_port) + "-" + std::to_string(t.last_port);
}

std::vector<scan_answer> scan(ipx_client& client, bool through_server, const scan_targets& targets,
                              const idle_function& idle, const std::function<bool()>& stop) {
    collector c(client);
    const ipx::network_number network = client.network();
    if (through_server) {
        client.send(request_packet({network, ipx::broadcast_node}, status_request()), ipx::broadcast_node);
    } else {
        std::size_t in_burst = 0;
        for (unsigned port = targets.first_port; port <= targets.last_port; ++port) {
            const ipx::node_address node = ipx::node_of(targets.host, static_cast<std::uint16_t>(port));
            c.sent(node);
            client.send(request_packet({network, node}, status_request()), node);
            if (++in_burst == requests_per_burst) {
                in_burst = 0;
                idle(clock::duration::zero());
                c.take();
            }
        }
    }
    const clock::time_point deadline = clock::now() + answer_wait;
    for (clock::time_point now = clock::now(); now < deadline && !(stop && stop()); now = clock::now()) {
        idle(deadline - now);
        c.take();
    }
    return c.answers();
}

}  // namespace station
