// What carries a station's datagrams: the UDP socket (direct or through an IPXNET server) or the
// in-process test network. The driver hands it whole IPX packets and gets whole packets back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipx/driver.hpp"

namespace ipx {

class transport {
public:
    // A received datagram and its actual sender, when the transport knows it.
    using receiver =
        std::function<void(std::span<const std::uint8_t> datagram, std::optional<node_address> sender)>;

    virtual ~transport() = default;
    // This station's node address.
    virtual node_address node() const = 0;
    // This station's node as a datagram sent to `destination` will show it to its receiver (a
    // station bound to every interface is seen at the address it sends from on that route).
    virtual node_address node_seen_by(const node_address&) const { return node(); }
    // Sends one datagram towards `immediate` (the first hop). False when it could not go.
    virtual bool send(std::span<const std::uint8_t> datagram, const node_address& immediate) = 0;
    // Where received datagrams go; set once by the driver.
    virtual void set_receiver(receiver r) = 0;
    // Takes what has already arrived, without waiting.
    virtual void poll() {}
    // Waits up to `direct_wait` for a datagram and takes what has arrived; true when any did.
    // Transports that cannot wait on their own return false at once (the caller idles).
    static constexpr auto direct_wait = std::chrono::milliseconds(1);
    virtual bool wait() { return false; }
    // Looks for a datagram without sleeping for at most `awake` (at most `direct_wait`) and takes
    // what has arrived; true when any did. For an answer due in microseconds: a CPU that has
    // gone to sleep takes longer to wake than the answer takes to come. Transports that cannot
    // look on their own return false at once.
    virtual bool look_awake(std::chrono::microseconds) { return false; }
    // Largest packet, header included, that it carries whole.
    virtual std::size_t max_packet() const = 0;
    // What happened to the link since the last call (through a server: it stopped answering, the
    // station registered again), one line each, for a program that reports such things.
    virtual std::vector<std::string> take_notices() { return {}; }
};

}  // namespace ipx
