// The signed form of requests and replies, on whole IPX packets.
//
//   request: IPX header (30) | record (10) | counter (8) | data (n) | tag (32)
//            tag = HMAC(key, DEST | SOURCE | record | counter | data)
//   reply:   IPX header (30) | record (10) | data (m) | counter (8) | tag (32)
//            tag = HMAC(key, DEST | SOURCE | record | data | counter)
//
// DEST and SOURCE are the 12-byte addresses (network, node, socket) of the header; SOURCE is the
// sender as the receiver sees it, which a sender names explicitly when it signs. The counter is
// big-endian. Record byte 1 is 'S' in a signed request. Key requests (command 'K') carry k pairs
// of (scan code, ASCII code), k in record bytes 6-7 and the first key's sequence number in
// bytes 2-3, both low byte first; every other request carries no data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "auth/hmac.hpp"
#include "auth/key_file.hpp"
#include "station/key_press.hpp"
#include "station/protocol.hpp"
#include "station/record.hpp"

namespace station {

using socket_address = std::array<std::uint8_t, 12>;  // network, node, socket, as in the IPX header

inline constexpr std::size_t counter_size = 8;
inline constexpr std::size_t signed_overhead = counter_size + auth::tag_size;  // beyond header, record, data
inline constexpr std::size_t most_keys = 32;                                   // per key request
inline constexpr std::size_t smallest_signed_request = header_size + record_size + signed_overhead;  // 80
inline constexpr std::size_t largest_signed_request = smallest_signed_request + 2 * most_keys;       // 144
inline constexpr std::size_t largest_signed_reply = block_reply_size + signed_overhead;              // 592

// Header positions.
inline constexpr std::size_t length_at = 2, destination_at = 6, source_at = 18;

// Reply byte 2 of a refusal ('!').
enum class refusal : std::uint8_t { control_not_enabled = 1, keys_not_possible = 2, busy = 3 };

// Data bytes a request with this record carries: 2k for key requests, else 0 (nothing when k is
// beyond most_keys).
std::optional<std::size_t> request_data_size(std::span<const std::uint8_t, record_size> record);
// Data bytes of the reply to a request with this command: 512 for a block read, else 0.
std::size_t reply_data_size(std::uint8_t command);

// A signed request as received, before its tag is checked: the pieces point into the packet.
struct signed_request {
    std::span<const std::uint8_t, record_size> record;
    std::uint64_t counter = 0;
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t, auth::tag_size> tag;
};

// True when the record's byte 1 marks the signed form (cheap: no other check).
bool is_signed_request(std::span<const std::uint8_t> packet);
// The pieces of a packet whose length (the datagram's and the header's) matches its record; else
// nothing. Costs no hashing, so it goes first.
std::optional<signed_request> parse_signed_request(std::span<const std::uint8_t> packet);
// The tag check, in constant time; `source` is the sender as this station saw it.
bool request_tag_valid(std::span<const std::uint8_t> packet, const signed_request& r, const socket_address& source,
                       const auth::key& k);

// Signs a request in place. `packet` holds the header (its destination filled in) and the record
// at 30, and the data at 48; writes the counter at 40, the tag after the data and the header's
// length. `source` is this station as the receiver will see it. Returns the packet's size.
std::size_t sign_request(std::span<std::uint8_t> packet, std::size_t data_size, const auth::key& k,
                         const socket_address& source, std::uint64_t counter);

// Signs a reply in place: header and record, data at 40; writes the counter and tag after the
// data and the header's length. Returns the packet's size.
std::size_t sign_reply(std::span<std::uint8_t> packet, std::size_t data_size, const auth::key& k, const socket_address& source,
                       std::uint64_t counter);
// True when `packet` is a signed reply of `data_size` data bytes carrying `counter` and a valid
// tag; DEST and SOURCE are read from its header as received.
bool reply_valid(std::span<const std::uint8_t> packet, std::size_t data_size, const auth::key& k, std::uint64_t counter);

// The two tags from their pieces (for senders that keep them in separate buffers).
auth::tag request_tag(const auth::key& k, std::span<const std::uint8_t, 12> destination, std::span<const std::uint8_t, 12> source,
                std::span<const std::uint8_t, record_size> record, std::uint64_t counter,
                std::span<const std::uint8_t> data);
auth::tag reply_tag(const auth::key& k, std::span<const std::uint8_t, 12> destination, std::span<const std::uint8_t, 12> source,
              std::span<const std::uint8_t, record_size> record, std::span<const std::uint8_t> data,
              std::uint64_t counter);

std::array<std::uint8_t, counter_size> counter_bytes(std::uint64_t counter);
std::uint64_t read_counter(std::span<const std::uint8_t, counter_size> bytes);

}  // namespace station
