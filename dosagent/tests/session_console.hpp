// A console's side of a secure session with KAGENT, for the tests: the Noise XX initiator (the
// noise library, on libsodium) over an IPXNET link, in the datagrams of auth/PROTOCOL.md (the
// initiation and its cookie MAC as the station library writes them, the rest built here);
// every datagram it sends is kept, so that a test can replay a recording.  It also works the session's key schedule out itself, from its own keys and what
// it saw, for the tests that look for those secrets in the station's memory.
#pragma once

#include "dosagent/tests/agent_link.hpp"
#include "noise/xx_handshake.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dosagent {

inline constexpr std::uint8_t refusal_code = '!';

class SessionConsole {
public:
    SessionConsole(const AgentLink& link, const noise::key_pair& identity);

    // The handshake: the initiation sent again at 250 ms, 500 ms, 1 s, 2 s and then every 2 s
    // (with a cookie MAC once a cookie reply came), the completion the same way, until the
    // confirmation opens.  Its plaintext (a status reply, or a refusal), or nothing by `limit`.
    std::optional<Bytes> open(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // From the initiation sent to the confirmation opened.
    std::chrono::milliseconds handshake_time() const { return handshake_time_; }
    const std::optional<noise::key>& station_key() const { return station_key_; }
    // The cookie replies taken during the handshake.
    int cookies() const { return cookies_; }

    // A request's plaintext in a transport message under the next counter, and the plaintext
    // of the station's reply in the session; nothing by the timeout.
    std::optional<Bytes> ask(const Bytes& plaintext, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // The control probe, then the keys of `text` from the acknowledged number on, sent again
    // until all are acknowledged, as kestro-watch types; false if they were not by `limit`.
    // `modifiers`: record byte 4's modifier bits in each key request (Shift 1, Alt 2, Ctrl 4).
    bool type(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20),
              std::uint8_t modifiers = 0);
    std::optional<Bytes> read_block(std::uint16_t segment, std::uint16_t offset);
    // The 80x25 text screen, through block reads in the session.
    std::optional<std::vector<std::string>> screen_lines();
    bool screen_shows(const std::string& text);

    // The data of its initiation (with the cookie MAC of the cookie held, if any).
    Bytes initiation() const { return initiation_data(); }
    // Every datagram this console sent, in order.
    const std::vector<Bytes>& sent() const { return sent_; }
    void send_data(const Bytes& data);

    // What the station must never let be read: the session's transport keys, each chaining
    // key and cipher key of the handshake and its three DH results.
    std::vector<std::pair<std::string, Bytes>> session_secrets() const { return secrets_; }

private:
    std::optional<Bytes> next_data(Clock::time_point deadline) const;
    Bytes initiation_data() const;
    void work_out_secrets(const Bytes& response, const Bytes& completion);

    const AgentLink& link_;
    noise::key_pair identity_;
    noise::key_pair ephemeral_;
    std::uint32_t index_ = 0, station_index_ = 0;
    std::optional<Bytes> cookie_;
    std::optional<noise::transport_states> keys_;
    std::optional<noise::key> station_key_;
    std::uint64_t next_counter_ = 0;
    static bool is_spare_confirmation(const Bytes& request, const Bytes& reply);
    std::set<std::uint64_t> received_;
    std::uint16_t next_key_ = 0;
    bool probed_ = false;
    int cookies_ = 0;
    std::chrono::milliseconds handshake_time_{};
    std::vector<Bytes> sent_;
    std::vector<std::pair<std::string, Bytes>> secrets_;
};

// A request record's plaintext: command, 'A', offset, segment, quantity, two zeros.
Bytes request_record(std::uint8_t command, std::uint16_t offset = 0, std::uint16_t segment = 0,
                     std::uint16_t quantity = 0);

}  // namespace dosagent
