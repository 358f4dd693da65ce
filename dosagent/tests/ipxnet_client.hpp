// A minimal IPX station for tests: one UDP socket registered with an IPXNET server, sending
// and receiving whole IPX packets (30-byte header, big-endian, then data) as datagrams.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dosagent {

using Node = std::array<std::uint8_t, 6>;
inline constexpr Node broadcast_node{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Twelve hex digits, as KAGENT prints a node; nullopt when malformed.
std::optional<Node> parse_node(std::string_view hex);
std::string node_text(const Node& node);

// Owns a UDP socket descriptor.
class UdpSocket {
public:
    UdpSocket() = default;
    explicit UdpSocket(int fd) : fd_(fd) {}
    UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class IpxnetClient {
public:
    // Registers with the server at "host:port" (IPv4) and takes the node it assigns;
    // nullopt when the server does not answer within the timeout.  `local_address`, when
    // given, is the IPv4 address to send from (so the server sees another machine).
    static std::optional<IpxnetClient> connect(std::string_view server, std::chrono::milliseconds timeout,
                                               std::string_view local_address = {});

    const Node& node() const { return node_; }
    void send(std::span<const std::uint8_t> packet) const;
    // The next datagram, or nullopt once the deadline has passed.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::steady_clock::time_point deadline) const;

private:
    IpxnetClient(UdpSocket socket, Node node) : socket_(std::move(socket)), node_(node) {}
    UdpSocket socket_;
    Node node_{};
};

}  // namespace dosagent
