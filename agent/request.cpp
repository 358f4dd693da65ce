// Judging a request and building its reply.
#include "agent/request.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

#include "ipx/packet.hpp"

namespace agent {
namespace {

namespace pk = ipx::packet;

std::uint16_t little16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}

// A source that no reply could go back to, or whose reply would reach every station.
bool unanswerable(const ipx::node_address& source) {
    const bool port_zero = source[4] == 0 && source[5] == 0;
    return pk::is_broadcast(source) || port_zero;
}

bool well_formed(std::span<const std::uint8_t> p) {
    if (p.size() < request_size || p.size() > largest_request) return false;
    if (pk::get16(p, pk::length) != p.size()) return false;
    if (pk::get16(p, pk::destination_socket) != agent_socket) return false;
    return p[ipx::header_size + record::marker] == request_marker;
}

// The 512 bytes from segment:offset on, wrapping at the end of the 1 MiB as real-mode
// addressing does.
void copy_block(memory_view memory, std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> out) {
    std::uint32_t at = pc::linear(segment, offset);
    for (std::uint8_t& b : out) {
        b = memory[at];
        at = (at + 1) % pc::memory_size;
    }
}

std::size_t fill_reply(std::span<const std::uint8_t> request, memory_view memory, bool with_block,
                       std::span<std::uint8_t, largest_reply> reply) {
    const std::size_t size = request_size + (with_block ? block_size : 0);
    const auto rec_in = request.subspan(ipx::header_size, record_size);
    std::fill_n(reply.begin(), request_size, std::uint8_t{0});

    // Header: back to the sender's network and node, console socket; the driver completes the
    // checksum, length and source address.
    pk::put16(reply, pk::checksum, 0xFFFF);
    pk::put16(reply, pk::length, static_cast<std::uint16_t>(size));
    reply[pk::packet_type] = reply_packet_type;
    std::copy_n(request.begin() + pk::source_network, 10, reply.begin() + pk::destination_network);
    pk::put16(reply, pk::destination_socket, console_socket);
    std::copy_n(request.begin() + pk::destination_network, 10, reply.begin() + pk::source_network);
    pk::put16(reply, pk::source_socket, agent_socket);

    // Record: the request's command and address echoed, the mode in byte 1, the cursor in 8-9.
    auto rec = reply.subspan(ipx::header_size, record_size);
    std::copy(rec_in.begin(), rec_in.end(), rec.begin());
    const std::uint32_t bda = pc::linear(pc::bios_data_segment, 0);
    rec[record::mode] = memory[bda + pc::bda_video_mode];
    rec[record::cursor_column] = memory[bda + pc::bda_cursor];
    rec[record::cursor_row] = memory[bda + pc::bda_cursor + 1];

    if (with_block) {
        copy_block(memory, little16(rec_in, record::segment), little16(rec_in, record::offset),
                   reply.subspan(request_size, block_size));
    }
    return size;
}

bool reads_block(std::span<const std::uint8_t> rec) { return rec[record::command] == command_block_read; }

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
    if (!well_formed(request)) return {verdict::malformed, 0};
    const ipx::node_address source = pk::get_node(request, pk::source_node);
    if (unanswerable(source)) return {verdict::malformed, 0, refusal::unanswerable_source};
    if (!allows(policy.allow, source)) return {verdict::denied, 0, refusal::not_allowed};

    const auto rec = request.subspan(ipx::header_size, record_size);
    switch (rec[record::command]) {
    case command_status:
    case command_block_read:
        // The console always asks for one whole block; anything else is not its request.
        if (reads_block(rec) && little16(rec, record::quantity) != block_size) return {verdict::malformed, 0};
        {
            ipx::network_number network;
            std::copy_n(request.begin() + pk::source_network, network.size(), network.begin());
            if (!answer_stays_here(source, policy.sources_are_senders) && !policy.budget.spend(network, source, policy.now))
                return {verdict::over_rate, 0, refusal::over_rate};
        }
        return {verdict::answered, 0};
    case command_reboot:
        return {verdict::reboot_ignored, 0};
    default:
        return {verdict::malformed, 0};
    }
}

std::size_t build_reply(std::span<const std::uint8_t> request, memory_view memory,
                        std::span<std::uint8_t, largest_reply> reply) {
    return fill_reply(request, memory, reads_block(request.subspan(ipx::header_size, record_size)), reply);
}

outcome answer(std::span<const std::uint8_t> request, memory_view memory, const allow_list& allow,
               std::span<std::uint8_t, largest_reply> reply) {
    answer_budget unlimited_once;  // a fresh budget: its first answer is always there
    outcome o = decide(request, {allow, unlimited_once, pc::duration{}});
    if (o.what == verdict::answered) o.reply_size = build_reply(request, memory, reply);
    return o;
}

}  // namespace agent
