// Requests to KAGENT as Kestro's console makes them, and their answers, for the tests: one
// IPXNET station that sends status requests and block reads to the DOS workstation.
#pragma once

#include "dosagent/tests/ipxnet_client.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosagent {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint16_t agent_socket = 0x87E9;
inline constexpr std::uint16_t console_socket = 0x87EA;
inline constexpr std::size_t header_size = 30;
inline constexpr std::size_t record_size = 10;
inline constexpr std::size_t block_size = 512;
inline constexpr std::uint8_t status_request = '3';
inline constexpr std::uint8_t block_read = '1';

// One request as it goes on the wire; the defaults make a well-formed status request from
// the link's station to the DOS workstation.
struct Request {
    std::uint8_t command = status_request;
    std::uint8_t tag = 'A';
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    std::uint16_t quantity = 0;
    std::uint16_t last_word = 0;      // record bytes 8-9
    std::optional<Node> destination;  // default: the DOS workstation
    std::optional<Node> source;       // default: the link's own node
    std::size_t size = header_size + record_size;
    std::optional<std::uint16_t> length_field;  // default: size
};

Request block_read_at(std::uint16_t segment, std::uint16_t offset);
// The scan code of a character the tests type (letters in capitals, digits, a few signs,
// Enter as '\r'); throws std::invalid_argument for others.
std::uint8_t scan_code(char c);
// The (scan code, character) pairs that type `text`.
Bytes key_pairs(std::string_view text);

std::uint16_t read_be(const Bytes& bytes, std::size_t at);
Node node_at(const Bytes& bytes, std::size_t at);

struct Reply {
    Bytes bytes;
    std::uint8_t record(std::size_t i) const { return bytes[header_size + i]; }
    std::uint16_t record_word(std::size_t i) const {
        return static_cast<std::uint16_t>(record(i) | record(i + 1) << 8);
    }
    std::uint8_t mode() const { return record(1); }
    Bytes data() const { return Bytes(bytes.begin() + header_size + record_size, bytes.end()); }
};

class AgentLink {
public:
    AgentLink(IpxnetClient client, Node dos_node) : client_(std::move(client)), dos_node_(dos_node) {}

    const Node& node() const { return client_.node(); }
    const Node& dos_node() const { return dos_node_; }

    Bytes packet(const Request& request) const;
    void send(const Request& request) const { client_.send(packet(request)); }
    void send_bytes(const Bytes& bytes) const { client_.send(bytes); }
    // The next packet for this station's console socket.
    std::optional<Reply> next_reply(Clock::time_point deadline) const;
    // A request and its answer: the reply that repeats its command, offset, segment and
    // quantity (earlier, late answers are passed over).
    std::optional<Reply> ask(const Request& request,
                             std::chrono::milliseconds timeout = std::chrono::seconds(1)) const;
    // A status request with a fresh tag in its offset field, so that its answer is told apart.
    Request tagged_status();

    std::optional<Bytes> read_block(std::uint16_t segment, std::uint16_t offset) const;
    // The 80x25 text screen as 25 lines, from eight block reads of B800h.
    std::optional<std::vector<std::string>> screen_lines() const;
    bool screen_shows(const std::string& text) const;
    std::string screen_dump() const;

private:
    IpxnetClient client_;
    Node dos_node_;
    std::uint16_t last_tag_ = 0;
};

}  // namespace dosagent
