// Requests to the remote agent and the waits for their replies, polled against the interval
// marker. A reply counts only when it comes from the workstation asked: any other packet on the
// console socket is dropped, the listen posted again, and the wait goes on within the same limit.
#include "link/request.hpp"

#include <algorithm>
#include <cstring>

#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/signing.hpp"
#include "pc/clock.hpp"

namespace nodelink {

std::uint8_t active_target = 0;
std::uint8_t bad_target = 0;
std::uint8_t remotevideomode = 0;
std::uint16_t ipxtimeout = 0;
std::uint16_t starttime = 0;
std::uint16_t elapsedtime = 0;

namespace {

constexpr std::uint8_t packet_type_exchange = 4;
constexpr std::size_t header_bytes = 30;
constexpr std::size_t record_bytes = 10;
constexpr std::size_t block_bytes = 512;

void put_word(std::uint8_t* at, std::uint16_t value) {  // low byte first
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::size_t received_length() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipxheader_listen.length);
    return static_cast<std::size_t>(bytes[0] << 8 | bytes[1]);  // big-endian
}

// The reply's source is the workstation in request_buffer2: its node, and its network unless
// the menu named network 00000000 ("this network", whatever number the driver gives it).
bool from_target() {
    const auto& source = ipxheader_listen.sourceaddress;
    const bool same_node = std::equal(source.begin() + 4, source.begin() + 10, request_buffer2.begin() + 4);
    const bool local_network = std::all_of(request_buffer2.begin(), request_buffer2.begin() + 4,
                                           [](std::uint8_t b) { return b == 0; });
    const bool same_network = std::equal(source.begin(), source.begin() + 4, request_buffer2.begin());
    return same_node && (local_network || same_network);
}

// A completed listen holds an acceptable reply: from the target, and long enough that every
// byte the console reads was written by this packet.
// With a key, only a signed reply to the request just sent.
bool acceptable_reply(std::size_t data_wanted) {
    if (!from_target()) return false;
    if (signing().wanted) return signing().key && signed_reply_valid(data_wanted);
    return received_length() >= header_bytes + record_bytes + data_wanted;
}

bool listening() { return inuseflag(ipx_ecb_listen) != 0; }

}  // namespace

void postlistenecb() {
    ipx_ecb_listen.eventserviceroutine = {};
    ipx_ecb_listen.socketnumber = console_socket;
    ipx_ecb_listen.fragmentcount = 3;
    ipx_ecb_listen.ipxheader_listen = far_address(&ipxheader_listen);
    ipx_ecb_listen.length0 = header_bytes;
    ipx_ecb_listen.ipxcommand_listen = far_address(&ipxcommand_listen);
    ipx_ecb_listen.length1 = record_bytes;
    ipx_ecb_listen.dataarea_listen = far_address(&incoming_data);
    ipx_ecb_listen.length2 = block_bytes;
    if (signing().wanted) {
        ipx_ecb_listen.fragmentcount = 4;
        ipx_ecb_listen.signedtail_listen = far_address(&signedtail_listen);
        ipx_ecb_listen.length3 = static_cast<std::uint16_t>(signedtail_listen.size());
    }
    ipxlistenforpacket(ipx_ecb_listen);
}

void request(std::uint8_t command_code, std::uint16_t qty, std::uint16_t segment, std::uint16_t offset) {
    active_target = 0;
    bad_target = 1;
    auto& record = ipxcommand_send.command;
    record[0] = command_code;
    record[1] = signing().wanted ? 'S' : 'A';
    put_word(&record[2], offset);
    put_word(&record[4], segment);
    put_word(&record[6], qty);
    record[8] = 0;
    record[9] = 0;

    ipx_ecb_send.socketnumber = console_socket;
    std::copy_n(request_buffer2.begin() + 12, 6, ipx_ecb_send.immediateaddress.begin());
    std::copy_n(request_buffer2.begin(), 12, ipxheader_send.destinationaddress.begin());
    ipxheader_send.destinationaddress[10] = 0x87;  // the agent socket, whatever the record says
    ipxheader_send.destinationaddress[11] = 0xE9;
    ipxheader_send.packettype = packet_type_exchange;

    ipx_ecb_send.fragmentcount = 2;
    ipx_ecb_send.ipxheader_send = far_address(&ipxheader_send);
    ipx_ecb_send.length0 = header_bytes;
    ipx_ecb_send.ipxcommand_send = far_address(&ipxcommand_send);
    ipx_ecb_send.length1 = record_bytes;
    if (signing().wanted) {
        if (!signing().key) return;  // a key was asked for and cannot be used: nothing goes out
        sign_request();
    }
    ipxsendpacket(ipx_ecb_send);
}

std::uint16_t reboot_remote() {
    request(command_reboot, 0, 0, 0);
    return 0;
}

std::uint16_t ping1time() {
    const std::uint16_t start = ipxgetintervalmarker();
    const pc::clock_horizon until(pc::tick_of_marker(static_cast<std::uint16_t>(start + ping_timeout)));
    postlistenecb();
    std::uint16_t elapsed = 0;
    request(command_status, 0, 0, 0);
    for (;;) {
        while (listening() && elapsed < ping_timeout) {
            elapsed = static_cast<std::uint16_t>(ipxgetintervalmarker() - start);
        }
        if (listening()) {
            ipxcancelevent(ipx_ecb_listen);
            return 0;
        }
        if (acceptable_reply(0)) {
            active_target = 1;
            remotevideomode = ipxcommand_listen.command[1];
            return elapsed;
        }
        if (elapsed >= ping_timeout) return 0;  // the stray packet used the last of the time
        postlistenecb();
    }
}

bool block_read(std::uint16_t segment, std::uint16_t offset) {
    postlistenecb();
    elapsedtime = 0;
    starttime = ipxgetintervalmarker();
    const pc::clock_horizon until(pc::tick_of_marker(static_cast<std::uint16_t>(starttime + ipxtimeout + 1)));
    request(command_block_read, block_bytes, segment, offset);
    for (;;) {
        while (listening()) {
            elapsedtime = static_cast<std::uint16_t>(ipxgetintervalmarker() - starttime);
            if (elapsedtime > ipxtimeout) {
                ipxcancelevent(ipx_ecb_listen);
                return false;
            }
        }
        if (acceptable_reply(block_bytes)) return true;
        postlistenecb();
    }
}

void reset_request_state() {
    active_target = bad_target = remotevideomode = 0;
    ipxtimeout = starttime = elapsedtime = 0;
}

}  // namespace nodelink
