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

bool answer_budget::spend(const ipx::network_number& network, const ipx::node_address& source, pc::duration now) {
    std::uint64_t key = 0;
    for (std::uint8_t b : network) key = key << 8 | b;
    for (std::uint8_t b : source) key = key << 8 | b;
    key |= std::uint64_t{1} << 63;  // never 0, the mark of an unused entry
    entry& e = table_[std::hash<std::uint64_t>{}(key * 0x9E3779B97F4A7C15ull) % table_size];
    if (e.key != key) e = {key, burst, now};  // a new source (or one that shares the entry)
    const double elapsed = std::chrono::duration<double>(now - e.last).count();
    e.tokens = std::min(burst, e.tokens + std::max(0.0, elapsed) * per_second);
    e.last = now;
    if (e.tokens < 1) return false;
    e.tokens -= 1;
    return true;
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
            if (!policy.budget.spend(network, source, policy.now)) return {verdict::over_rate, 0, refusal::over_rate};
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
