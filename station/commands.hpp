// The commands a console gives a station inside a session besides reading its screen and typing:
// a message shown in a box until a key, lock and unlock, power off. Here are what they carry
// and what their replies say, for both sides: the message and notice texts and their limits,
// the station's state byte (locked, a message on screen), the seconds a lock still has, and
// the hardware address a station reports for wake-on-LAN in its status replies.
//
//   M  record (offset: the message's number, quantity: n), then n bytes of text    reply: M, number, state
//      (code page 437, lines split by 0Ah); n = 0 withdraws the message shown
//   L  record (quantity: n), then n bytes of notice text (0: the station's own)   reply: L, state, seconds left
//   U  record                                                                      reply: U, state
//   P  record                                                                      reply: P, then it switches off
//   3  (status, in a session)                                                      reply: record with the state,
//                                                                                  then 6 bytes: its hardware
//                                                                                  address, when it knows one
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "station/protocol.hpp"

namespace station {

// Reply byte 4 in a session: what the station is showing.
inline constexpr std::size_t state_at = 4;
inline constexpr std::uint8_t state_locked = 1, state_message_shown = 2;

struct station_state {
    bool locked = false;
    bool message_shown = false;
    friend bool operator==(const station_state&, const station_state&) = default;
};
std::uint8_t state_byte(const station_state& s);
station_state state_of(std::uint8_t byte);

// A lock reply's bytes 6-7: the seconds until the lock ends by itself (the station's safety net).
inline constexpr std::size_t lock_seconds_at = 6;

// Texts: at most 8 lines (split by line feeds) of at most 60 characters, so that a box fits an
// 80-column screen and a whole request one IPX packet. A 40-column screen wraps longer lines.
inline constexpr std::size_t most_text_lines = 8, longest_text_line = 60;
inline constexpr std::size_t longest_text = most_text_lines * (longest_text_line + 1) - 1;
inline constexpr std::uint8_t line_feed = 0x0A;

// Why `cp437` cannot go as a message or notice ("" when it can). An empty text is a withdrawal
// (M) or the station's own notice (L).
std::string text_problem(std::string_view cp437);
// The lines of a text, in order (a last empty line after a final line feed dropped).
std::vector<std::string> text_lines(std::string_view cp437);

// The request plaintexts a console seals.
std::vector<std::uint8_t> message_request(std::uint16_t number, std::string_view cp437);
std::vector<std::uint8_t> lock_request(std::string_view cp437);

// A station's hardware (Ethernet) address, for wake-on-LAN.
using hardware_address = std::array<std::uint8_t, 6>;
inline constexpr std::size_t hardware_address_size = 6;
// "00:1a:2b:3c:4d:5e" or with '-' between the pairs, in either case; nothing for anything else
// (and for 00:00:00:00:00:00, which no card has).
std::optional<hardware_address> parse_hardware_address(std::string_view text);
std::string hardware_address_text(const hardware_address& a);  // lower case, colons
// The hardware address a workstation item's hidden text may name after the station's address,
// where the console reads nothing ("[00000000] [0A000105C0DE] mac=00:1a:2b:3c:4d:5e").
std::optional<hardware_address> hardware_address_in(std::string_view hidden_text);
inline constexpr std::string_view hardware_address_word = "mac=";

// What a session's status reply says beyond the plain form: the station's state and, when it
// sent one, its hardware address. `reply` is the plaintext (record, then data).
struct status_extras {
    station_state state;
    std::optional<hardware_address> hardware;
};
status_extras status_extras_of(std::span<const std::uint8_t> reply);

// The reasons of a refusal (reply byte 0 '!', byte 2 the reason), in words a console shows.
enum refusal_reason : std::uint8_t {
    reason_not_enabled = 1,        // control, reboot or power off not enabled on this station
    reason_no_keyboard = 2,        // key requests not possible on this screen source
    reason_busy = 3,
    reason_unknown_command = 4,
    reason_malformed = 5,          // a length that does not fit its command, a text past its limits
    reason_not_authorised = 6,
    reason_graphics_mode = 7,      // a box cannot be drawn: the screen is in a graphics mode
    reason_keyboard_not_lockable = 8,  // the station cannot switch its keyboard off
    reason_no_power_off = 9,       // the PC has no power management the agent can use
};
std::string refusal_words(std::uint8_t reason);

}  // namespace station
