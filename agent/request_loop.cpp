// Judging a burst of requests, refreshing the screen once for the answers, and the log lines
// about refused stations.
#include "agent/request_loop.hpp"

#include <algorithm>
#include <array>

#include "agent/node_text.hpp"
#include "ipx/packet.hpp"
#include "pc/host.hpp"
#include "pc/memory.hpp"

namespace agent {
namespace {

namespace pk = ipx::packet;

enum log_kind { log_refused = 1, log_over_rate, log_reboot, log_keys };

ipx::network_number source_network(std::span<const std::uint8_t> request) {
    ipx::network_number net;
    std::copy_n(request.begin() + pk::source_network, net.size(), net.begin());
    return net;
}

std::string ipv4_text(const ipx::node_address& node) {
    const std::string both = endpoint_text(node);
    return both.substr(0, both.rfind(':'));
}

}  // namespace

bool request_loop::serve_burst() {
    bool refreshed = false;
    // Held requests first: they are older, and their stations may ask again once answered.
    held_.take_due(pc::current_host().now(), [&](std::span<const std::uint8_t> request) {
        const outcome o = decide(request, {allow_, budget_, pc::current_host().now(), sources_are_senders_});
        if (o.what != verdict::answered) return refuse(request, o);
        send_answer(request, refreshed);
    });
    bool came = false;
    station_.take_received([&](std::span<const std::uint8_t> request) {
        came = true;
        handle(request, refreshed);
    });
    if (sessions_) sessions_->send_changes(pc::current_host().now());
    return came;
}

void request_loop::handle(std::span<const std::uint8_t> request, bool& refreshed) {
    const pc::duration now = pc::current_host().now();
    const auto refresh = [&] {
        if (refreshed) return;
        source_.refresh();
        refreshed = true;
        ++counts_.refreshes;
    };
    if (sessions_ && sessions_->take(request, now, refresh)) return;
    const outcome o = decide(request, {allow_, budget_, now, sources_are_senders_});
    if (o.what == verdict::over_rate && held_back(request, now)) return;
    if (o.what != verdict::answered) return refuse(request, o);
    send_answer(request, refreshed);
}

// A request over its station's budget waits for the budget, unless its station has one waiting
// already (see held_requests).
bool request_loop::held_back(std::span<const std::uint8_t> request, pc::duration now) {
    const ipx::network_number net = source_network(request);
    const ipx::node_address node = pk::get_node(request, pk::source_node);
    const pc::duration due = budget_.next_answer(net, node, now);
    if (!held_.hold(station_key(net, node), request, due)) return false;
    pc::call_at(due, [] {});  // ends the main loop's idle wait when the request is due
    ++counts_.held;
    return true;
}

void request_loop::refuse(std::span<const std::uint8_t> request, const outcome& o) {
    if (o.what != verdict::reboot_ignored && o.what != verdict::keys_ignored) ++counts_.refused;
    log_refusal(request, o);
}

void request_loop::send_answer(std::span<const std::uint8_t> request, bool& refreshed) {
    if (!refreshed) {
        source_.refresh();  // the answers of this burst show the screen as it is now
        refreshed = true;
        ++counts_.refreshes;
    }
    std::array<std::uint8_t, largest_reply> reply;
    const std::size_t size = build_reply(request, pc::memory(), reply);
    station_.send(std::span(reply).first(size), pk::get_node(reply, pk::destination_node));
    ++counts_.answered;
}

void request_loop::log_refusal(std::span<const std::uint8_t> request, const outcome& o) {
    if (o.what == verdict::malformed && o.why == refusal::none) return;  // not a request at all
    const ipx::network_number net = source_network(request);
    const ipx::node_address node = pk::get_node(request, pk::source_node);
    const std::string who = menu_address(net, node);
    const pc::duration now = pc::current_host().now();
    switch (o.why) {
    case refusal::not_allowed:
        log_.record(log_refused, net, node,
                    "refused " + who + " (" + endpoint_text(node) + "): not allowed; --allow " + ipv4_text(node) +
                        " or --allow " + hex_text(node) + " would answer it",
                    now);
        break;
    case refusal::unanswerable_source:
        log_.record(log_refused, net, node,
                    "refused " + who + ": a broadcast or port-0 source cannot be answered (no option allows it)", now);
        break;
    case refusal::over_rate:
        log_.record(log_over_rate, net, node,
                    "held back answers to " + who + ": more than " +
                        std::to_string(static_cast<int>(answer_budget::per_second)) + " requests a second",
                    now);
        break;
    case refusal::none:
        if (o.what == verdict::reboot_ignored) log_.record(log_reboot, net, node, "reboot request from " + who + " ignored", now);
        if (o.what == verdict::keys_ignored)
            log_.record(log_keys, net, node,
                        "key request from " + who + " ignored: keys are taken only inside a secure session (--station-key)",
                        now);
        break;
    }
}

}  // namespace agent
