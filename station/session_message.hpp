// The datagrams of a secure session, as pure byte functions over an IPX packet's data (the
// bytes after its 30-byte header). Every message opens with its type, 'N' and two zero bytes;
// numbers are little-endian.
//
//   1 initiation   console -> station   type | 'N' 0 0 | sender index I | XX message 0 (32) | cookie MAC (16)
//   2 response     station -> console   type | 'N' 0 0 | sender index R | receiver index I | XX message 1 (96)
//   3 completion   console -> station   type | 'N' 0 0 | receiver index R | XX message 2 (64)
//   4 transport    either way           type | 'N' 0 0 | receiver index | counter (8) | sealed record (+16)
//   5 cookie reply station -> console   type | 'N' 0 0 | receiver index I | cookie (16)
//
// A transport message is sealed with the sender's cipher state under the nonce `counter`, the
// 16 header bytes as associated data. The cookie MAC is zeros, or the first 16 bytes of
// HMAC-SHA256(cookie, bytes 0-39) when the console holds a cookie from that station.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "station/protocol.hpp"
#include "noise/cipher_state.hpp"

namespace station::session {

using bytes = std::span<const std::uint8_t>;
using byte_string = std::vector<std::uint8_t>;

inline constexpr std::uint8_t marker = 'N';
enum class kind : std::uint8_t { initiation = 1, response = 2, completion = 3, transport = 4, cookie_reply = 5 };

inline constexpr std::size_t cookie_size = 16;
inline constexpr std::size_t initiation_size = 56;
inline constexpr std::size_t response_size = 108;
inline constexpr std::size_t completion_size = 72;
inline constexpr std::size_t cookie_reply_size = 24;
inline constexpr std::size_t transport_header_size = 16;
inline constexpr std::size_t smallest_transport = transport_header_size + noise::tag_size;
static_assert(smallest_transport == session_overhead);

// The Noise prologue of every session handshake.
inline constexpr std::string_view prologue = "kestro-session-1";

using cookie = std::array<std::uint8_t, cookie_size>;
using address = station::socket_address;  // network, node, socket

// The message's type, when `data` is one of the five forms at its exact size (a transport
// message at least header and tag); nothing for anything else (a plain request, say).
std::optional<kind> kind_of(bytes data);

// The 32-bit index at `at` (4 for the sender index of 1 and 2, 8 for the receiver index of 2,
// 4 for the receiver index of 3, 4 and 5).
std::uint32_t index_at(bytes data, std::size_t at);

byte_string initiation(std::uint32_t sender, bytes handshake_message, const cookie* held);
byte_string response(std::uint32_t sender, std::uint32_t receiver, bytes handshake_message);
byte_string completion(std::uint32_t receiver, bytes handshake_message);
byte_string cookie_reply(std::uint32_t receiver, const cookie& c);

// The handshake message inside a message of kind 1, 2 or 3.
bytes handshake_part(bytes data);

// The cookie a station gives the source `from` under `secret`.
cookie make_cookie(const noise::key& secret, const address& from);
// True when the initiation's cookie MAC is the one `c` gives (compared in constant time).
bool cookie_mac_valid(bytes initiation_data, const cookie& c);

// A transport message carrying `plaintext`, sealed by `send` under `counter`.
byte_string seal(noise::cipher_state& send, std::uint32_t receiver, std::uint64_t counter, bytes plaintext);

struct opened {
    std::uint64_t counter;
    byte_string plaintext;
};
// A transport message's counter (read before opening, to check the replay window first).
std::uint64_t counter_of(bytes transport);
// The plaintext of a transport message, when `receive` opens it; nothing when it does not.
std::optional<opened> open(noise::cipher_state& receive, bytes transport);

}  // namespace station::session
