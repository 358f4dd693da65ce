// An in-process IPX network for tests: stations and scripted peers exchange datagrams on the
// emulated PC's clock (pc::call_at), with a fixed delay and chosen losses, so protocol tests are
// exact and take no real time. Every endpoint behaves as a direct-mode UDP station: the
// receiver learns the actual sender.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ipx/driver.hpp"
#include "ipx/transport.hpp"

namespace ipx {

class test_network {
public:
    struct datagram {
        node_address from{}, to{};
        std::vector<std::uint8_t> bytes;
    };
    // A scripted peer: gets each datagram sent to its node and may answer with `send`.
    using peer = std::function<void(const datagram& received, test_network& net)>;

    test_network();
    ~test_network();
    test_network(const test_network&) = delete;
    test_network& operator=(const test_network&) = delete;

    // A station's transport at `node`; it leaves the network when destroyed.
    std::unique_ptr<transport> endpoint(const node_address& node);
    void add_peer(const node_address& node, peer p);
    // Puts a datagram on the network as if `from` had sent it (peers answer with this).
    void send(const node_address& from, const node_address& to, std::span<const std::uint8_t> bytes);

    // One-way delay of every datagram.
    std::chrono::nanoseconds delay{std::chrono::microseconds(500)};
    // Datagrams for which this says true are lost (tests pick which).
    std::function<bool(const datagram&)> drop_if;
    // Every datagram put on the network, in order, lost ones included.
    std::vector<datagram> sent;

    struct state;

private:
    std::shared_ptr<state> state_;
};

// The usual node of a test station: 127.0.0.1 and the given port.
node_address loopback_node(std::uint16_t port);

}  // namespace ipx
