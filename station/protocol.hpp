// The facts of the wire between a console and a station's agent, by name: the sockets, the
// sizes, the command codes, the record's byte positions and the form markers. Every request and
// reply is one IPX packet: the 30-byte header (big-endian), then a 10-byte record (little-endian
// fields), then data. The plain form is the one consoles have always spoken; inside secure
// sessions (session_message.hpp) the same records travel sealed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace station {

// Sockets as on the wire (big-endian in the header)...
inline constexpr std::uint16_t agent_socket = 0x87E9;
inline constexpr std::uint16_t console_socket = 0x87EA;
// ...and as a DOS program holds them: the two wire bytes in memory order.
inline constexpr std::uint16_t held_agent_socket = 0xE987;
inline constexpr std::uint16_t held_console_socket = 0xEA87;

inline constexpr std::uint8_t packet_type = 4;  // of every request and reply

inline constexpr std::size_t header_size = 30;
inline constexpr std::size_t record_size = 10;
inline constexpr std::size_t block_size = 512;
inline constexpr std::size_t request_size = header_size + record_size;     // a plain request; a reply without data
inline constexpr std::size_t block_reply_size = request_size + block_size;  // 552
// Plain requests longer than this are not a console's: the record is all a request carries.
inline constexpr std::size_t largest_plain_request = 64;
// What a session adds around a request's or a reply's record and data: its 16-byte transport
// header and the 16-byte tag (session_message.hpp).
inline constexpr std::size_t session_overhead = 32;

// Command codes, record byte 0.
inline constexpr std::uint8_t command_reboot = '0';
inline constexpr std::uint8_t command_block_read = '1';
inline constexpr std::uint8_t command_status = '3';
inline constexpr std::uint8_t command_keys = 'K';     // inside a session only
// Sessions only (commands.hpp has their data and replies).
inline constexpr std::uint8_t command_message = 'M';
inline constexpr std::uint8_t command_lock = 'L';
inline constexpr std::uint8_t command_unlock = 'U';
inline constexpr std::uint8_t command_power_off = 'P';
inline constexpr std::uint8_t command_refused = '!';  // in a reply: the request was refused

// Record byte 1 of every request.
inline constexpr std::uint8_t plain_marker = 'A';

// Keys a key request carries at most (record bytes 6-7 give how many).
inline constexpr std::size_t most_keys = 32;

// The largest packets either side sends: a key request of most_keys keys, and a block read's
// reply, each inside a session.
inline constexpr std::size_t largest_request = header_size + session_overhead + record_size + 2 * most_keys;  // 136
inline constexpr std::size_t largest_reply = block_reply_size + session_overhead;                          // 584

// A sender's or a receiver's full IPX address: network (4), node (6), socket (2), as in the header.
using socket_address = std::array<std::uint8_t, 12>;

// Byte positions in the record.
namespace record_at {
inline constexpr std::size_t command = 0, marker = 1, mode = 1, offset = 2, segment = 4, quantity = 6,
                             cursor_column = 8, cursor_row = 9;
}  // namespace record_at

}  // namespace station
