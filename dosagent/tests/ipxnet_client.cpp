// IPXNET registration and datagram exchange for the DOS agent's tests.
#include "dosagent/tests/ipxnet_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace dosagent {

namespace {

constexpr std::size_t header_size = 30;
constexpr std::size_t max_datagram = 1500;

std::optional<sockaddr_in> parse_server(std::string_view server) {
    const auto colon = server.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(server.substr(0, colon));
    const auto port_text = server.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.begin(), port_text.end(), port);
    if (error != std::errc{} || end != port_text.end() || port == 0 || port > 65535) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
    return address;
}

// The registration: a header alone, destination and source socket 2, all else zero.
std::array<std::uint8_t, header_size> registration() {
    std::array<std::uint8_t, header_size> header{};
    header[0] = header[1] = 0xFF;  // checksum
    header[3] = header_size;       // length
    header[17] = 2;                // destination socket
    header[29] = 2;                // source socket
    return header;
}

}  // namespace

std::optional<Node> parse_node(std::string_view hex) {
    if (hex.size() != 12) return std::nullopt;
    Node node{};
    for (std::size_t i = 0; i < node.size(); ++i) {
        const auto pair = hex.substr(i * 2, 2);
        const auto [end, error] = std::from_chars(pair.begin(), pair.end(), node[i], 16);
        if (error != std::errc{} || end != pair.end()) return std::nullopt;
    }
    return node;
}

std::string node_text(const Node& node) {
    std::string text;
    char digits[3];
    for (auto byte : node) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<IpxnetClient> IpxnetClient::connect(std::string_view server, std::chrono::milliseconds timeout,
                                                  std::string_view local_address) {
    const auto address = parse_server(server);
    if (!address) return std::nullopt;
    UdpSocket socket(::socket(AF_INET, SOCK_DGRAM, 0));
    if (socket.fd() < 0) return std::nullopt;
    if (!local_address.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        const std::string text(local_address);
        if (inet_pton(AF_INET, text.c_str(), &local.sin_addr) != 1) return std::nullopt;
        if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return std::nullopt;
    }
    // Connected: only the server's datagrams come in, and send() needs no address.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::nullopt;
    const auto request = registration();
    if (::send(socket.fd(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        return std::nullopt;

    IpxnetClient client(std::move(socket), Node{});
    const auto answer = client.receive(std::chrono::steady_clock::now() + timeout);
    if (!answer || answer->size() < header_size) return std::nullopt;
    std::copy(answer->begin() + 10, answer->begin() + 16, client.node_.begin());
    return client;
}

void IpxnetClient::send(std::span<const std::uint8_t> packet) const {
    (void)::send(socket_.fd(), packet.data(), packet.size(), 0);
}

std::optional<std::vector<std::uint8_t>> IpxnetClient::receive(
    std::chrono::steady_clock::time_point deadline) const {
    using namespace std::chrono;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left < 0) return std::nullopt;
        pollfd waiting{socket_.fd(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left) + 1);
        if (ready < 0) return std::nullopt;
        if (ready == 0) continue;  // re-checks the deadline
        std::vector<std::uint8_t> datagram(max_datagram);
        const auto size = ::recv(socket_.fd(), datagram.data(), datagram.size(), 0);
        if (size < 0) return std::nullopt;
        datagram.resize(static_cast<std::size_t>(size));
        return datagram;
    }
}

}  // namespace dosagent
