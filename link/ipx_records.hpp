// The records the console shares with the IPX driver: the packet header, the listen and send
// event control blocks, the 10-byte command record and the 22-byte target record, laid out
// byte for byte as the driver reads them, and their single instances. The instances live in
// the emulated PC's memory, in the program's data segment, so that the far pointers handed to
// the driver are real segment:offset addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pc/memory.hpp"
#include "station/protocol.hpp"

namespace nodelink {

// Socket numbers as held: the two wire bytes in memory order (socket 0x87EA is the value 0xEA87).
inline constexpr std::uint16_t console_socket = station::held_console_socket;
inline constexpr std::uint16_t agent_socket = station::held_agent_socket;

// The IPX packet header; multi-byte fields hold their bytes in wire (big-endian) order.
struct ipx_head {
    std::uint16_t checksum;
    std::uint16_t length;
    std::uint8_t transportcontrol;
    std::uint8_t packettype;
    std::array<std::uint8_t, 12> destinationaddress;  // network 4, node 6, socket 2
    std::array<std::uint8_t, 12> sourceaddress;
};

// The listen ECB: three fragments (header, command record, data), and a fourth for the end of a
// session message (whose data area is then taken whole), used only in secure sessions.
struct ipx_ecb_format {
    pc::far_ptr linkaddress;
    pc::far_ptr eventserviceroutine;
    std::uint8_t inuseflag;
    std::uint8_t completioncode;
    std::uint16_t socketnumber;  // as held
    std::array<std::uint8_t, 4> workspace;
    std::array<std::uint8_t, 12> driverworkspace;
    std::array<std::uint8_t, 6> immediateaddress;
    std::uint16_t fragmentcount;
    pc::far_ptr ipxheader_listen;
    std::uint16_t length0;
    pc::far_ptr ipxcommand_listen;
    std::uint16_t length1;
    pc::far_ptr dataarea_listen;
    std::uint16_t length2;
    pc::far_ptr tail_listen;
    std::uint16_t length3;
};

// The send ECB: two fragments (header, command record; in secure sessions the session message
// instead of the record).
struct ipx_ecb_format2 {
    pc::far_ptr linkaddress;
    pc::far_ptr eventserviceroutine;
    std::uint8_t inuseflag;
    std::uint8_t completioncode;
    std::uint16_t socketnumber;
    std::array<std::uint8_t, 4> workspace;
    std::array<std::uint8_t, 12> driverworkspace;
    std::array<std::uint8_t, 6> immediateaddress;
    std::uint16_t fragmentcount;
    pc::far_ptr ipxheader_send;
    std::uint16_t length0;
    pc::far_ptr ipxcommand_send;
    std::uint16_t length1;
};

// The request and reply record exchanged with the remote agent.
struct ipx_command {
    std::array<std::uint8_t, 10> command;
};

// Destination network 0-3, node 4-9, socket 10-11; immediate address 12-17 (the driver's
// answer); 18 high byte of its result, 19 completion code, 20-21 transport time, low byte first.
using target_record = std::array<std::uint8_t, 22>;
using incoming_data_area = std::array<std::uint8_t, 520>;
// A session message as sent (the largest is a handshake's completion, 72 bytes), and what a
// received one holds past the header, record and whole data area (a block read's reply inside
// a session is 554 bytes after the header: 24 of them land here).
using session_message = std::array<std::uint8_t, 80>;
using session_tail = std::array<std::uint8_t, 32>;

static_assert(sizeof(ipx_head) == 30 && offsetof(ipx_head, packettype) == 5 &&
              offsetof(ipx_head, destinationaddress) == 6 && offsetof(ipx_head, sourceaddress) == 18);
static_assert(sizeof(ipx_ecb_format) == 60 && offsetof(ipx_ecb_format, eventserviceroutine) == 4 &&
              offsetof(ipx_ecb_format, inuseflag) == 8 && offsetof(ipx_ecb_format, completioncode) == 9 &&
              offsetof(ipx_ecb_format, socketnumber) == 10 && offsetof(ipx_ecb_format, workspace) == 12 &&
              offsetof(ipx_ecb_format, driverworkspace) == 16 && offsetof(ipx_ecb_format, immediateaddress) == 28 &&
              offsetof(ipx_ecb_format, fragmentcount) == 34 && offsetof(ipx_ecb_format, ipxheader_listen) == 36 &&
              offsetof(ipx_ecb_format, length0) == 40 && offsetof(ipx_ecb_format, ipxcommand_listen) == 42 &&
              offsetof(ipx_ecb_format, length1) == 46 && offsetof(ipx_ecb_format, dataarea_listen) == 48 &&
              offsetof(ipx_ecb_format, length2) == 52 && offsetof(ipx_ecb_format, tail_listen) == 54);
static_assert(sizeof(ipx_ecb_format2) == 48 && offsetof(ipx_ecb_format2, inuseflag) == 8 &&
              offsetof(ipx_ecb_format2, socketnumber) == 10 && offsetof(ipx_ecb_format2, immediateaddress) == 28 &&
              offsetof(ipx_ecb_format2, fragmentcount) == 34 && offsetof(ipx_ecb_format2, ipxheader_send) == 36 &&
              offsetof(ipx_ecb_format2, length0) == 40 && offsetof(ipx_ecb_format2, ipxcommand_send) == 42 &&
              offsetof(ipx_ecb_format2, length1) == 46);
static_assert(sizeof(ipx_command) == 10 && sizeof(target_record) == 22 && sizeof(incoming_data_area) == 520);
static_assert(sizeof(ipx_command) + sizeof(incoming_data_area) + sizeof(session_tail) >= 554);
static_assert(std::is_trivially_copyable_v<ipx_head> && std::is_trivially_copyable_v<ipx_ecb_format> &&
              std::is_trivially_copyable_v<ipx_ecb_format2> && std::is_trivially_copyable_v<ipx_command>);

// Where each instance lies in the program's data segment (pc::program_data_segment).
namespace record_offset {
inline constexpr std::uint16_t ipx_ecb_listen = 0x0000;
inline constexpr std::uint16_t ipx_ecb_send = 0x0040;
inline constexpr std::uint16_t ipxheader_listen = 0x0080;
inline constexpr std::uint16_t ipxheader_send = 0x00A0;
inline constexpr std::uint16_t ipxcommand_listen = 0x00C0;
inline constexpr std::uint16_t ipxcommand_send = 0x00D0;
inline constexpr std::uint16_t request_buffer = 0x00E0;
inline constexpr std::uint16_t request_buffer2 = 0x0100;
inline constexpr std::uint16_t incoming_data = 0x0120;  // to 0x0327
inline constexpr std::uint16_t sessionmessage_send = 0x0330;
inline constexpr std::uint16_t sessiontail_listen = 0x0380;  // to 0x039F: the console's records end below 0x0400
}  // namespace record_offset

// The single instances, zero at load.
extern ipx_ecb_format& ipx_ecb_listen;
extern ipx_ecb_format2& ipx_ecb_send;
extern ipx_head& ipxheader_listen;
extern ipx_head& ipxheader_send;
extern ipx_command& ipxcommand_listen;
extern ipx_command& ipxcommand_send;
extern incoming_data_area& incoming_data;
extern target_record& request_buffer;
extern target_record& request_buffer2;
extern session_message& sessionmessage_send;
extern session_tail& sessiontail_listen;

// The far address of a record in emulated memory, as DS:offset when it lies in the data segment.
pc::far_ptr far_address(const void* record);

// Zeroes every record in place (tests).
void reset_records();

}  // namespace nodelink
