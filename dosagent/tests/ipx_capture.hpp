// Watches, from outside, the requests a console sends to a DOS workstation's agent and the
// agent's replies, as they travel through an IPXNET server on this machine: every UDP
// datagram to the server's port is seen on the loopback interface with a packet socket
// (root only; the tests run in a network namespace of their own, so nothing else is seen).
// The tests count and time the console's block reads with it, without touching the console.
#pragma once

#include "dosagent/tests/ipxnet_client.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dosagent {

// One request to the agent's socket, or one reply from it, as it reached the server.
struct AgentPacket {
    std::chrono::steady_clock::time_point at;
    bool request = false;  // to the agent; false: from it
    std::uint8_t command = 0;
    std::uint8_t mode = 0;  // record byte 1: in a reply, the agent's video mode
    std::uint16_t offset = 0, segment = 0, quantity = 0;
    std::vector<std::uint8_t> bytes;  // the whole IPX packet, as a wiretap sees it
};

class IpxCapture {
public:
    // Starts watching datagrams to `server_port` on lo for packets to and from `agent`;
    // null with the reason in `why_not` when no packet socket can be opened.
    static std::unique_ptr<IpxCapture> start(std::uint16_t server_port, const Node& agent, std::string& why_not);
    ~IpxCapture();
    IpxCapture(const IpxCapture&) = delete;
    IpxCapture& operator=(const IpxCapture&) = delete;

    // Every packet seen so far, oldest first.
    std::vector<AgentPacket> packets() const;

    // The agent packet carried by one UDP datagram's IPX payload, or nullopt when it is not
    // one (too short, another socket, neither to nor from `agent`).
    static std::optional<AgentPacket> decode(const std::vector<std::uint8_t>& ipx, const Node& agent);

    // For start() only: a packet socket already bound to lo.
    struct BoundSocket {
        int fd;
    };
    IpxCapture(BoundSocket socket, std::uint16_t server_port, const Node& agent);

private:
    void watch(std::stop_token stop);

    int fd_;
    std::uint16_t server_port_;
    Node agent_;
    mutable std::mutex mutex_;
    std::vector<AgentPacket> packets_;
    std::jthread thread_;
};

}  // namespace dosagent
