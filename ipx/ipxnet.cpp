// IPXNET registration: one request, the first answer within the wait, no retry.
#include "ipx/ipxnet.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ipx/packet.hpp"

namespace ipx::ipxnet {

std::vector<std::uint8_t> registration_request() {
    std::vector<std::uint8_t> p(header_size, 0);
    packet::put16(p, packet::checksum, 0xFFFF);
    packet::put16(p, packet::length, header_size);
    packet::put16(p, packet::destination_socket, packet::echo_socket_wire);
    packet::put16(p, packet::source_socket, packet::echo_socket_wire);
    return p;
}

std::vector<std::uint8_t> keepalive_probe(const node_address& self) {
    std::vector<std::uint8_t> p = registration_request();
    packet::put_node(p, packet::destination_node, self);
    packet::put_node(p, packet::source_node, self);
    return p;
}

bool is_keepalive_probe(std::span<const std::uint8_t> d, const node_address& self) {
    return d.size() == header_size && packet::get16(d, packet::destination_socket) == packet::echo_socket_wire &&
           packet::get_node(d, packet::destination_node) == self && packet::get_node(d, packet::source_node) == self;
}

bool is_registration_answer(std::span<const std::uint8_t> d) {
    return d.size() >= header_size && packet::get16(d, packet::destination_socket) == packet::echo_socket_wire &&
           d[packet::source_node] == 0 && d[packet::source_node + 1] == 0 && d[packet::source_node + 2] == 0 &&
           d[packet::source_node + 3] == 0;
}

std::optional<node_address> assigned_node(std::span<const std::uint8_t> answer, std::string& why) {
    if (answer.size() < header_size) {
        why = "a short answer (" + std::to_string(answer.size()) + " bytes, not a 30-byte header)";
        return std::nullopt;
    }
    const node_address node = packet::get_node(answer, packet::destination_node);
    if (node == node_address{}) return why = "an answer that gives node 000000000000", std::nullopt;
    if (packet::is_broadcast(node)) return why = "an answer that gives a broadcast node", std::nullopt;
    return node;
}

std::optional<node_address> register_station(int fd, std::chrono::milliseconds wait, std::string& error) {
    const std::vector<std::uint8_t> request = registration_request();
    if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        error = std::string("IPX driver: cannot reach the IPXNET server: ") + std::strerror(errno);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::array<std::uint8_t, 2048> answer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd, answer.data(), answer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == ECONNREFUSED) {
            error = "IPX driver: the IPXNET server refused the registration (nothing listens there)";
            return std::nullopt;
        }
        if (n < 0) continue;
        std::string why;
        if (auto node = assigned_node(std::span(answer).first(static_cast<std::size_t>(n)), why)) return node;
        error = "IPX driver: the IPXNET server refused the registration: " + why;
        return std::nullopt;
    }
    error = "IPX driver: the IPXNET server did not answer the registration within 2 seconds";
    return std::nullopt;
}

}  // namespace ipx::ipxnet
