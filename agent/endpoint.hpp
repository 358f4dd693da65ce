// One IPX socket of this program's station: the driver over UDP (direct or through an IPXNET
// server), listens kept posted so that a burst of packets finds places, and one send. The ECBs
// and their buffers live in the emulated PC's memory, as a DOS program's would; each listen's
// event service routine copies its packet out and posts the listen again at once, so that no
// packet of a burst ever comes to find every listen taken.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include <memory>
#include <span>
#include <string>

#include "station/signed_form.hpp"
#include "ipx/driver.hpp"

namespace agent {

class endpoint {
    struct opened {};  // only open makes one

public:
    endpoint(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket);
    static constexpr std::size_t listen_count = 16;
    static constexpr std::size_t largest_received = station::largest_signed_request;  // bigger ones are dropped
    static constexpr std::size_t largest_sent = 40 + 512 + station::signed_overhead;  // a signed block reply
    // Packets received and not yet taken; more than this between two takes are dropped.
    static constexpr std::size_t most_waiting = 1024;
    // Endpoints one process may open (their records lie one after another below display memory).
    static constexpr std::size_t most_endpoints = 100;

    // Binds the settings' UDP socket (registering in server mode) and opens `wire_socket`.
    // Nothing, with a one-line reason in `error`, when that fails.
    static std::unique_ptr<endpoint> open(const ipx::settings& settings, std::uint16_t wire_socket,
                                          std::string& error);
    // The same on a driver of the caller's (tests: one on the in-process test network).
    static std::unique_ptr<endpoint> open(std::unique_ptr<ipx::driver> d, std::uint16_t wire_socket,
                                          std::string& error);
    ~endpoint();
    endpoint(const endpoint&) = delete;
    endpoint& operator=(const endpoint&) = delete;

    ipx::network_number network() const;
    ipx::node_address node() const;
    // What happened to the link since the last call (an IPXNET server gone, registered again).
    std::vector<std::string> take_link_notices() { return driver_->take_link_notices(); }
    // This station's node as `destination` sees it (what signed replies name as their source).
    ipx::node_address node_seen_by(const ipx::node_address& destination) const;

    // Hands every packet received since the last call to `take`, oldest first. Packets that did
    // not fit a listen are dropped.
    using taker = std::function<void(std::span<const std::uint8_t> packet)>;
    void take_received(const taker& take);
    // Packets dropped because too many waited to be taken.
    unsigned long overflowed() const { return overflowed_; }
    // Sends one whole IPX packet (header first) towards `immediate`; the driver fills in the
    // checksum, length and source address.
    void send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate);

    struct records;

private:
    void post(std::size_t slot);
    void completed(pc::far_ptr ecb);  // the listens' event service routine

    struct waiting_packet {
        std::array<std::uint8_t, largest_received> bytes;
        std::size_t size = 0;
    };

    std::unique_ptr<ipx::driver> driver_;
    std::uint16_t socket_;  // as held
    records* records_;      // in emulated memory
    pc::far_ptr routine_;   // where the event service routine is installed
    std::vector<waiting_packet> waiting_;  // a ring of most_waiting
    std::size_t first_waiting_ = 0, waiting_count_ = 0;
    unsigned long overflowed_ = 0;
};

}  // namespace agent
