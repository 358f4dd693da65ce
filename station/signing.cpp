// Signing requests and checking the replies.
#include "station/signing.hpp"

#include <algorithm>

#include "ipx/packet.hpp"

namespace station {

std::vector<std::uint8_t> request_signer::packet(const ipx_client& client, const address& to, const request& r,
                                                 std::uint64_t& counter) {
    const auto plain = request_packet(to, r);
    std::vector<std::uint8_t> p(station::largest_signed_request, 0);
    std::copy(plain.begin(), plain.end(), p.begin());
    p[ipx::header_size + 1] = station::signed_marker;
    const std::size_t keys = std::min(r.keys.size(), station::most_keys);
    if (r.command == command_keys) {
        station::put_record_word(std::span(p).subspan(ipx::header_size, station::record_size), 6, static_cast<std::uint16_t>(keys));
        for (std::size_t i = 0; i < keys; ++i) {
            p[48 + 2 * i] = r.keys[i].scan;
            p[49 + 2 * i] = r.keys[i].ascii;
        }
    }
    station::socket_address source{};
    const ipx::network_number net = client.network();
    const ipx::node_address node = client.node_seen_by(to.node);
    std::copy(net.begin(), net.end(), source.begin());
    std::copy(node.begin(), node.end(), source.begin() + 4);
    source[10] = console_socket >> 8;
    source[11] = console_socket & 0xFF;
    counter = counters_.next();
    const std::size_t data = r.command == command_keys ? 2 * keys : 0;
    p.resize(station::sign_request(p, data, key_, source, counter));
    return p;
}

bool request_signer::reply_ok(std::span<const std::uint8_t> packet, std::uint8_t command, std::uint64_t counter) const {
    if (packet.size() <= ipx::header_size) return false;
    const std::size_t data = packet[ipx::header_size] == station::command_refused ? 0 : station::reply_data_size(command);
    return station::reply_valid(packet, data, key_, counter);
}

}  // namespace station
