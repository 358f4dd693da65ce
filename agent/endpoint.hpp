// One IPX socket of this program's station: the driver over UDP (direct or through an IPXNET
// server), a ring of listens kept posted so that a burst of packets finds places, and one send.
// The ECBs and their buffers live in the emulated PC's memory, as a DOS program's would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "ipx/driver.hpp"

namespace agent {

class endpoint {
    struct opened {};  // only open makes one

public:
    endpoint(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket);
    // Listens kept posted: as many as the UDP transport takes in one serve.
    static constexpr std::size_t listen_count = 64;
    static constexpr std::size_t largest_received = 64;  // bigger packets are dropped
    static constexpr std::size_t largest_sent = 576;

    // Binds the settings' UDP socket (registering in server mode) and opens `wire_socket`.
    // Nothing, with a one-line reason in `error`, when that fails.
    static std::unique_ptr<endpoint> open(const ipx::settings& settings, std::uint16_t wire_socket,
                                          std::string& error);
    ~endpoint();
    endpoint(const endpoint&) = delete;
    endpoint& operator=(const endpoint&) = delete;

    ipx::network_number network() const;
    ipx::node_address node() const;

    // Hands every packet received since the last call to `take`, oldest first, and posts its
    // listen again. Packets that did not fit a listen are dropped here.
    using taker = std::function<void(std::span<const std::uint8_t> packet)>;
    void take_received(const taker& take);
    // Sends one whole IPX packet (header first) towards `immediate`; the driver fills in the
    // checksum, length and source address.
    void send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate);

    struct records;

private:
    void post(std::size_t slot);

    std::unique_ptr<ipx::driver> driver_;
    std::uint16_t socket_;  // as held
    records* records_;      // in emulated memory
    std::size_t next_ = 0;  // the listen that completes next
};

}  // namespace agent
