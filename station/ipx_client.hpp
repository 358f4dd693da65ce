// An IPX station with many packets in flight: the resident-style driver over UDP (direct or
// through an IPXNET server, as the IPX_* settings say), one socket with a ring of listens kept
// posted, and sends of whole packets. Each listen's event service routine copies its packet out
// and posts the listen again at once, so no packet of a burst comes to find every listen taken;
// the packets wait, oldest first, until the program takes them. The ECBs and buffers live in
// the emulated PC's conventional memory, as a DOS program's would, where the driver reaches them
// by far pointers; each client has its own region, so one process may hold several.
//
// Consoles use it on socket 87EAh (kestro-watch: replies from many stations at once), agents on
// 87E9h (requests from many consoles). The driver puts each packet's real sender in its source
// address (direct mode), so what the client hands on can be matched by source network and node.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ipx/driver.hpp"
#include "station/protocol.hpp"

namespace station {

struct client_sizes {
    std::size_t listens = 16;
    std::size_t largest_received = largest_reply;  // longer packets do not fit and are dropped
    std::size_t largest_sent = largest_reply;
    std::size_t most_waiting = 1024;  // packets received and not yet taken; more are dropped
    // Whether take_received also asks the driver for what has come since the last serve (a
    // console that wants its replies at once), or hands over only what the host's idling took in.
    bool serve_while_taking = false;
};

// What an agent needs: requests of every form in, the largest reply out.
inline constexpr client_sizes agent_sizes{16, largest_request, largest_reply, 1024, false};
// What a console with hundreds of stations needs: their replies, all at once.
inline constexpr client_sizes console_sizes{64, largest_reply, largest_request, 1024, true};

class ipx_client {
    struct opened {};

public:
    // Binds the settings' UDP socket (registering in server mode) and opens socket `wire_socket`.
    // Nothing, with a one-line reason in `error`, when that fails.
    static std::unique_ptr<ipx_client> open(const ipx::settings& settings, std::uint16_t wire_socket,
                                            std::string& error, const client_sizes& sizes);
    // A driver made by the caller (tests: one on the in-process test network).
    static std::unique_ptr<ipx_client> open(std::unique_ptr<ipx::driver> d, std::uint16_t wire_socket,
                                            std::string& error, const client_sizes& sizes);

    struct region;
    ipx_client(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket, const client_sizes& sizes,
               std::unique_ptr<region> r);
    ~ipx_client();
    ipx_client(const ipx_client&) = delete;
    ipx_client& operator=(const ipx_client&) = delete;

    ipx::network_number network() const;
    ipx::node_address node() const;
    // This station's node as `destination` sees it.
    ipx::node_address node_seen_by(const ipx::node_address& destination) const;
    // Whether a packet can reach `network` (the driver's local-target rule).
    bool route_exists(const ipx::network_number& network, const ipx::node_address& node);
    // What happened to the link since the last call (an IPXNET server gone, registered again).
    std::vector<std::string> take_link_notices();

    // Hands every packet received and not yet taken to `take`, oldest first (the packet as far
    // as its length field says, cut to what the listen held). `take` may send.
    using taker = std::function<void(std::span<const std::uint8_t> packet)>;
    void take_received(const taker& take);
    // Waits in the socket itself, briefly (the transport's direct wait), for packets to take:
    // true when any came. False at once where the transport cannot wait on its own.
    bool wait_briefly();
    // Packets dropped because too many waited to be taken.
    unsigned long overflowed() const { return overflowed_; }

    // Sends one whole IPX packet (header first) towards `immediate`; the driver fills in the
    // checksum, length and source address. False when it could not go (too long, the socket's
    // send buffer full, or malformed).
    bool send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate);

private:
    void post(std::size_t slot);
    void completed(pc::far_ptr ecb);  // the listens' event service routine
    std::size_t hand_over(const taker& take);

    std::unique_ptr<ipx::driver> driver_;
    std::uint16_t socket_;  // as held
    client_sizes sizes_;
    std::unique_ptr<region> region_;  // the ECBs and buffers in emulated memory
    std::vector<std::uint8_t> waiting_;  // a ring of most_waiting packets, largest_received each
    std::vector<std::size_t> waiting_size_;
    std::vector<std::uint8_t> current_;  // the packet being handed over
    std::size_t first_waiting_ = 0, waiting_count_ = 0;
    unsigned long overflowed_ = 0;
};

}  // namespace station
