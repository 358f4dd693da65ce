// A console's IPX station with many requests in flight: the resident-style driver over UDP
// (direct or through an IPXNET server, as the IPX_* settings say), its console socket 87EAh with
// a ring of listens kept posted so that a burst of replies from many stations finds places, and
// sends of whole packets. The driver puts each packet's real sender in its source address (direct mode), so
// what the ring hands on can be matched by source network and node.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "auth/signed_packet.hpp"
#include "ipx/driver.hpp"

namespace station {

class ipx_client {
    struct opened {};

public:
    // Listens kept posted: the driver takes in up to 64 datagrams a serve, and it serves again
    // as each listen is posted, so the ring keeps several serves' worth posted at all times
    // (a datagram that finds no listen is dropped). Each is large enough for a signed
    // block-read reply (a longer packet does not fit and is not taken).
    static constexpr std::size_t listen_count = 256;
    static constexpr std::size_t largest_received = 600;
    static constexpr std::size_t largest_sent = auth::largest_signed_request;

    ipx_client(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket);
    ~ipx_client();
    ipx_client(const ipx_client&) = delete;
    ipx_client& operator=(const ipx_client&) = delete;

    // Binds the settings' UDP socket (registering in server mode) and opens socket `wire_socket`.
    static std::unique_ptr<ipx_client> open(const ipx::settings& settings, std::uint16_t wire_socket,
                                            std::string& error);
    // A driver made by the caller (tests: the in-process test network).
    static std::unique_ptr<ipx_client> open(std::unique_ptr<ipx::driver> d, std::uint16_t wire_socket,
                                            std::string& error);

    ipx::network_number network() const;
    ipx::node_address node() const;
    // This station's node as `destination` sees it (what signed requests name as their source).
    ipx::node_address node_seen_by(const ipx::node_address& destination) const;
    // Whether a packet can reach `network` (the driver's local-target rule).
    bool route_exists(const ipx::network_number& network, const ipx::node_address& node);

    // Takes what has arrived and hands every received packet, oldest first, to `take` (the
    // packet as far as its length field says, cut to what the listen held).
    using taker = std::function<void(std::span<const std::uint8_t> packet)>;
    void take_received(const taker& take);
    // Sends one whole IPX packet towards `immediate`. False when it could not go (the socket's
    // send buffer is full, or the packet is malformed).
    bool send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate);

    struct records;

private:
    void post(std::size_t slot);

    std::unique_ptr<ipx::driver> driver_;
    std::uint16_t socket_;
    records* records_;
    std::size_t next_ = 0;
};

}  // namespace station
