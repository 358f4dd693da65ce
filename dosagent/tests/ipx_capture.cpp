// Packets to and from the DOS agent, read off the loopback interface with a packet socket.
#include "dosagent/tests/ipx_capture.hpp"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dosagent {

namespace {

constexpr std::size_t ipx_header = 30;
constexpr std::size_t ipx_record = 10;
constexpr std::uint16_t agent_socket_number = 0x87E9;
constexpr std::uint8_t udp_protocol = 17;

std::uint16_t big_endian(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }
std::uint16_t little_endian(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

bool node_is(const std::uint8_t* at, const Node& node) { return std::equal(node.begin(), node.end(), at); }

}  // namespace

std::optional<AgentPacket> IpxCapture::decode(const std::vector<std::uint8_t>& ipx, const Node& agent) {
    if (ipx.size() < ipx_header + ipx_record) return std::nullopt;
    const std::uint8_t* h = ipx.data();
    AgentPacket packet;
    if (node_is(h + 10, agent) && big_endian(h + 16) == agent_socket_number) {
        packet.request = true;
    } else if (node_is(h + 22, agent) && big_endian(h + 28) == agent_socket_number) {
        packet.request = false;
    } else {
        return std::nullopt;
    }
    const std::uint8_t* record = h + ipx_header;
    packet.command = record[0];
    packet.mode = record[1];
    packet.offset = little_endian(record + 2);
    packet.segment = little_endian(record + 4);
    packet.quantity = little_endian(record + 6);
    packet.bytes = ipx;
    return packet;
}

std::unique_ptr<IpxCapture> IpxCapture::start(std::uint16_t server_port, const Node& agent, std::string& why_not) {
    const unsigned loopback = ::if_nametoindex("lo");
    if (loopback == 0) {
        why_not = "no loopback interface";
        return nullptr;
    }
    // Datagram packet sockets hand over the IP packet without its link header; one bound to a
    // protocol sees each packet once, as it comes in on lo.
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) {
        why_not = std::string("packet socket: ") + std::strerror(errno);
        return nullptr;
    }
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = static_cast<int>(loopback);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        why_not = std::string("binding the packet socket to lo: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<IpxCapture>(BoundSocket{fd}, server_port, agent);
}

IpxCapture::IpxCapture(BoundSocket socket, std::uint16_t server_port, const Node& agent)
    : fd_(socket.fd), server_port_(server_port), agent_(agent), thread_([this](std::stop_token stop) { watch(stop); }) {}

IpxCapture::~IpxCapture() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
}

std::vector<AgentPacket> IpxCapture::packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

// Reads datagrams until stopped; polls with a short limit so that a stop is seen soon.
void IpxCapture::watch(std::stop_token stop) {
    std::vector<std::uint8_t> buffer(2048);
    while (!stop.stop_requested()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        const auto now = std::chrono::steady_clock::now();
        if (n < 20 || from.sll_pkttype == PACKET_OUTGOING) continue;
        const std::size_t ip_header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
        if (buffer[9] != udp_protocol || static_cast<std::size_t>(n) < ip_header + 8) continue;
        const std::uint8_t* udp = buffer.data() + ip_header;
        if (big_endian(udp + 2) != server_port_) continue;
        const std::vector<std::uint8_t> ipx(udp + 8, static_cast<const std::uint8_t*>(buffer.data()) + n);
        if (auto packet = decode(ipx, agent_)) {
            packet->at = now;
            std::lock_guard lock(mutex_);
            packets_.push_back(*packet);
        }
    }
}

}  // namespace dosagent
