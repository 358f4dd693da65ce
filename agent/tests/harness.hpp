// What the end-to-end tests drive the real kestro-agent with: the process itself (its address
// line, its error output, its memory use) and a console that speaks raw IPX over a plain UDP
// socket; the IPXNET relay is the tests' shared one.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ipxnet_relay.hpp"

namespace agent_test {

using namespace std::chrono_literals;
using node = std::array<std::uint8_t, 6>;
using bytes = std::vector<std::uint8_t>;

node node_of(const sockaddr_in& a);
sockaddr_in address_of(const node& n);
std::string hex(const node& n);
node parse_hex_node(const std::string& hex12);
// The UDP port a node's last two bytes hold, in network order as they stand.
std::uint16_t wire_port(const node& n);

// A kestro-agent process with its standard output and error in files.
class agent_process {
public:
    explicit agent_process(std::vector<std::string> args, bool wait_for_address = true);
    ~agent_process();
    agent_process(const agent_process&) = delete;
    agent_process& operator=(const agent_process&) = delete;

    bool started() const { return address_.has_value(); }
    const node& address() const { return *address_; }  // from its address line
    const std::string& address_line() const { return line_; }
    std::string output() const;  // standard output so far
    std::string errors() const;  // standard error so far
    long rss_kib() const;
    long cpu_ticks() const;  // user and system time so far, in clock ticks
    pid_t pid() const { return pid_; }

    // Sends `signal` (none: wait only) and waits up to `deadline` for the end. The exit code, or
    // 128 + the signal that ended it, or nothing if it is still running.
    std::optional<int> finish(int signal = 0, std::chrono::milliseconds deadline = 5000ms);

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    std::optional<node> address_;
    std::string line_;
};

// What a flood may leave waiting in the agent's socket (a quarter of the receive buffer the agent
// asks for, as the kernel grants it): a flooder that sends only while the queue is shorter floods
// as fast as the agent takes packets in, and the kernel drops none of the console's beside it. A
// flood at a fixed rate measures the machine instead: an agent slowed by the sanitizers on a
// loaded machine falls behind, and the kernel then drops the console's requests with the flood.
long flood_queue_bound();
// Bytes waiting in the receive queue of this network namespace's UDP socket on `wire_port` (the
// port as a node holds it), from /proc/net/udp; 0 when there is none.
long receive_queue_bytes(std::uint16_t wire_port);

// A console station: a UDP socket on loopback sending requests to socket 87E9h.
class console_client {
public:
    explicit console_client(const char* address = "127.0.0.1", std::uint16_t port = 0);
    ~console_client();
    bool ok() const { return fd_ >= 0; }
    node self() const;

    void send_raw(const node& to, const bytes& datagram) const;
    // A request record: command, "A", offset, segment, quantity.
    void request(const node& to, std::uint8_t command, std::uint16_t segment = 0, std::uint16_t offset = 0,
                 std::uint16_t quantity = 0, std::uint8_t marker = 'A') const;
    std::optional<bytes> receive(std::chrono::milliseconds deadline = 1000ms) const;
    // The same, with the address and port the datagram came from.
    std::optional<bytes> receive_from(node& sender, std::chrono::milliseconds deadline = 1000ms) const;
    // The next datagram sent from the port of `station` (at any address: an agent on 0.0.0.0
    // answers from the one it was asked at); others are dropped. Tests share the machine's
    // loopback, so a check that a station says nothing must not count what others send.
    std::optional<bytes> receive_from_station(const node& station, std::chrono::milliseconds deadline = 1000ms) const;
    // Sends and waits for the reply.
    std::optional<bytes> ask(const node& to, std::uint8_t command, std::uint16_t segment = 0,
                             std::uint16_t offset = 0, std::uint16_t quantity = 0) const;
    std::optional<bytes> read_block(const node& to, std::uint16_t segment, std::uint16_t offset) const {
        return ask(to, '1', segment, offset, 512);
    }
    // The whole page of `size` bytes from segment:0, read block by block as the console does.
    std::optional<bytes> read_page(const node& to, std::uint16_t segment, std::size_t size) const;
    void drain() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The 40-byte request packet, from `from` (as the header says) to `to`.
bytes request_packet(const node& to, const node& from, std::uint8_t command, std::uint16_t segment = 0,
                     std::uint16_t offset = 0, std::uint16_t quantity = 0, std::uint8_t marker = 'A');

// Record fields of a reply.
inline std::uint8_t reply_mode(const bytes& r) { return r.at(31); }
inline std::uint8_t reply_column(const bytes& r) { return r.at(38); }
inline std::uint8_t reply_row(const bytes& r) { return r.at(39); }
std::string text_of_row(const bytes& page, int row, int columns = 80);

// The tests' IPXNET stand-in (tests/support).
using ipxnet_relay = test_support::ipxnet_relay;

// Registers `client` with the IPXNET server on loopback port `server`; its node, or nothing.
std::optional<node> register_with(const console_client& client, std::uint16_t server);
inline std::optional<node> register_with(const console_client& client, const ipxnet_relay& relay) {
    return register_with(client, relay.port());
}

// Sends a datagram to the server, as a station in server mode sends everything.
void send_to_server(const console_client& client, std::uint16_t server, const bytes& datagram);
inline void send_to_relay(const console_client& client, const ipxnet_relay& relay, const bytes& datagram) {
    send_to_server(client, relay.port(), datagram);
}

// A block of `count` consecutive UDP ports on loopback that are free now, outside the range the
// system hands out for "any free port" (so they stay free for the test that binds them next).
std::uint16_t free_ports(int count);

}  // namespace agent_test
