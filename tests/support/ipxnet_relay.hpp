// The IPXNET stand-in of the tests: a relay on a loopback port that behaves as the DOS emulator's
// server does (registration answered with the station's address and port as its node, unicast by
// destination node, a broadcast to every other station, nothing in the header rewritten), and
// keeps what it relayed for the tests to look at. Tests that need the emulator's own server run
// DOSBox with tests/support/dosbox.conf instead.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class ipxnet_relay {
public:
    using bytes = std::vector<std::uint8_t>;

    explicit ipxnet_relay(std::uint16_t port = 0);  // 0: any free port
    ~ipxnet_relay();
    ipxnet_relay(const ipxnet_relay&) = delete;
    ipxnet_relay& operator=(const ipxnet_relay&) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::size_t registered() const;
    // Datagrams received from stations (not registrations), in order.
    std::vector<bytes> relayed() const;

private:
    void run();
    void answer_registration(const sockaddr_in& from);
    void relay(const bytes& datagram);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<sockaddr_in> stations_;
    std::vector<bytes> relayed_;
    std::thread thread_;
};

}  // namespace test_support
