// Judging a request and building its reply.
#include "agent/request.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "ipx/packet.hpp"

namespace agent {
namespace {

namespace pk = ipx::packet;

ipx::network_number source_network(std::span<const std::uint8_t> request) {
    ipx::network_number network;
    std::copy_n(request.begin() + pk::source_network, network.size(), network.begin());
    return network;
}

}  // namespace

std::uint64_t station_key(const ipx::network_number& network, const ipx::node_address& node) {
    std::uint64_t key = 0;
    for (std::uint8_t b : network) key = key << 8 | b;
    for (std::uint8_t b : node) key = key << 8 | b;
    return key | std::uint64_t{1} << 63;  // never 0, the mark of an unused entry
}

std::size_t answer_budget::slot(std::uint64_t key) const {
    return std::hash<std::uint64_t>{}(key * 0x9E3779B97F4A7C15ull) % table_size;
}

// The answers `e` holds for `key` at `now`: a new source (or one that shares the entry) starts
// with a whole burst.
double answer_budget::tokens_at(const entry& e, std::uint64_t key, pc::duration now) const {
    if (e.key != key) return burst;
    const double elapsed = std::chrono::duration<double>(now - e.last).count();
    return std::min(burst, e.tokens + std::max(0.0, elapsed) * per_second);
}

bool answer_budget::spend(const ipx::network_number& network, const ipx::node_address& source, pc::duration now) {
    const std::uint64_t key = station_key(network, source);
    entry& e = table_[slot(key)];
    e = {key, tokens_at(e, key, now), now};
    if (e.tokens < 1) return false;
    e.tokens -= 1;
    return true;
}

pc::duration answer_budget::next_answer(const ipx::network_number& network, const ipx::node_address& source,
                                        pc::duration now) const {
    const std::uint64_t key = station_key(network, source);
    const double missing = 1 - tokens_at(table_[slot(key)], key, now);
    if (missing <= 0) return now;
    return now + std::chrono::duration_cast<pc::duration>(std::chrono::duration<double>(missing / per_second)) +
           pc::duration{1};  // past the moment, never just short of it
}

bool answer_stays_here(const ipx::node_address& source, bool sources_are_senders) {
    return sources_are_senders && source[0] == 127;
}

outcome decide(std::span<const std::uint8_t> request, const request_policy& policy) {
    const std::optional<station::request_fields> f = station::read_plain_request(request);
    if (!f) return {verdict::malformed, 0};
    const ipx::node_address source = pk::get_node(request, pk::source_node);
    if (!station::answerable_source(source)) return {verdict::malformed, 0, refusal::unanswerable_source};
    if (!allows(policy.allow, source)) return {verdict::denied, 0, refusal::not_allowed};

    switch (f->command) {
    case station::command_block_read:
        // The console always asks for one whole block; anything else is not its request.
        if (!station::whole_block(*f)) return {verdict::malformed, 0};
        [[fallthrough]];
    case station::command_status:
        if (!answer_stays_here(source, policy.sources_are_senders) &&
            !policy.budget.spend(source_network(request), source, policy.now))
            return {verdict::over_rate, 0, refusal::over_rate};
        return {verdict::answered, 0};
    case station::command_reboot:
        return {verdict::reboot_ignored, 0};
    case station::command_keys:
        return {verdict::keys_ignored, 0};
    default:
        return {verdict::malformed, 0};
    }
}

std::size_t build_reply(std::span<const std::uint8_t> request, memory_view memory,
                        std::span<std::uint8_t, largest_reply> reply) {
    return station::plain_reply(request, memory, reply);
}

outcome answer(std::span<const std::uint8_t> request, memory_view memory, const allow_list& allow,
               std::span<std::uint8_t, largest_reply> reply) {
    answer_budget unlimited_once;  // a fresh budget: its first answer is always there
    outcome o = decide(request, {allow, unlimited_once, pc::duration{}});
    if (o.what == verdict::answered) o.reply_size = build_reply(request, memory, reply);
    return o;
}

}  // namespace agent
