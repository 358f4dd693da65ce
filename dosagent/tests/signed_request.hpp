// Signed requests to KAGENT and the check of its signed answers, for the tests: the form
// a console with a key sends (record byte 1 "S", a counter, data, an HMAC-SHA256 tag over
// the addresses, record, counter and data), built with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dosagent/tests/agent_link.hpp"

namespace dosagent {

using Key = std::array<std::uint8_t, 32>;

inline constexpr std::uint8_t reboot_request = '0';
inline constexpr std::uint8_t key_request = 'K';
inline constexpr std::size_t counter_size = 8;
inline constexpr std::size_t tag_size = 32;

Key random_key();

// One signed request; the defaults make a status request from the link's station to the
// DOS workstation.  For a key request, offset is the first key's sequence number,
// quantity the number of keys and data their (scan code, character) pairs.
struct Signed {
    std::uint8_t command = status_request;
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    std::uint16_t quantity = 0;
    Bytes data;
    std::uint64_t counter = 0;          // 0: the link's next
    std::optional<Node> destination;    // default: the DOS workstation
    std::optional<Node> forged_source;  // put in the header after signing
    std::optional<Key> key;             // default: the link's
};

Signed keys_from(std::uint16_t first, std::string_view text);  // a key request typing text
Signed signed_block_read(std::uint16_t segment, std::uint16_t offset);

// The answer's echoed counter, when it is signed with `key` (a correct tag); else nullopt.
std::optional<std::uint64_t> signed_counter(const Key& key, const Bytes& reply);

class SignedLink {
public:
    SignedLink(const AgentLink& link, const Key& key, std::uint64_t first_counter)
        : link_(link), key_(key), next_counter_(first_counter) {}

    const Key& key() const { return key_; }
    // The packet, with the next counter filled in if the request names none.
    Bytes packet(Signed& request);
    void send_bytes(const Bytes& bytes) const { link_.send_bytes(bytes); }
    // Sends and waits for the answer signed with the key that echoes the request's counter.
    std::optional<Reply> ask(Signed request, std::chrono::milliseconds timeout = std::chrono::seconds(1));
    std::optional<Reply> answer_to(std::uint64_t counter, Clock::time_point deadline) const;
    std::uint64_t next_counter() const { return next_counter_; }

private:
    const AgentLink& link_;
    Key key_;
    std::uint64_t next_counter_;
};

// The keys waiting in the BIOS keyboard buffer (their characters), from a block read of
// 0040:0000.
std::string queued_keys(const Bytes& bios_data);

}  // namespace dosagent
