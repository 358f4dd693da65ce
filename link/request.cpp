// Requests to the remote agent and the waits for their replies, polled against the interval
// marker. A reply counts only when it comes from the workstation asked: any other packet on the
// console socket is dropped, the listen posted again, and the wait goes on within the same limit.
#include "link/request.hpp"

#include <algorithm>
#include <cstring>

#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/session_requests.hpp"
#include "pc/clock.hpp"
#include "station/address.hpp"
#include "station/record.hpp"
#include "station/wire.hpp"

namespace nodelink {

std::uint8_t active_target = 0;
std::uint8_t bad_target = 0;
std::uint8_t remotevideomode = 0;
std::uint16_t ipxtimeout = 0;
std::uint16_t starttime = 0;
std::uint16_t elapsedtime = 0;

namespace {

constexpr std::size_t header_bytes = station::header_size;
constexpr std::size_t record_bytes = station::record_size;
constexpr std::size_t block_bytes = station::block_size;

std::size_t received_length() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipxheader_listen.length);
    return static_cast<std::size_t>(bytes[0] << 8 | bytes[1]);  // big-endian
}

station::address address_at(const std::uint8_t* bytes) {
    station::address a;
    std::copy_n(bytes, a.network.size(), a.network.begin());
    std::copy_n(bytes + a.network.size(), a.node.size(), a.node.begin());
    return a;
}

bool sent_in_session = false;  // the request just sent went inside a secure session

// A completed listen holds an acceptable reply: from the workstation in request_buffer2, and long
// enough that every byte the console reads was written by this packet (the station library's
// rules). With sessions, a handshake message is answered and is no reply, and a request sent in
// a session is answered only by a reply opened in it.
bool acceptable_reply(std::uint8_t command) {
    if (!reply_from_target()) return false;
    if (sessions_on()) {
        switch (take_session_packet()) {
            case session_packet::handled: return false;
            case session_packet::reply: return station::reply_long_enough(received_length(), command);
            case session_packet::other:
                if (sent_in_session) return false;
                break;
        }
    }
    return station::reply_long_enough(received_length(), command);
}

bool listening() { return inuseflag(ipx_ecb_listen) != 0; }

}  // namespace

bool reply_from_target() {
    return station::from_station(address_at(ipxheader_listen.sourceaddress.data()), address_at(request_buffer2.data()));
}

void address_request() {
    ipx_ecb_send.socketnumber = console_socket;
    std::copy_n(request_buffer2.begin() + 12, 6, ipx_ecb_send.immediateaddress.begin());
    std::copy_n(request_buffer2.begin(), 12, ipxheader_send.destinationaddress.begin());
    // The agent socket, whatever the record says.
    ipxheader_send.destinationaddress[10] = station::agent_socket >> 8;
    ipxheader_send.destinationaddress[11] = station::agent_socket & 0xFF;
    ipxheader_send.packettype = station::packet_type;
}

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
    if (sessions_on()) {
        // A session message can be longer than a plain reply: the whole data area, then the tail.
        ipx_ecb_listen.length2 = static_cast<std::uint16_t>(incoming_data.size());
        ipx_ecb_listen.fragmentcount = 4;
        ipx_ecb_listen.tail_listen = far_address(&sessiontail_listen);
        ipx_ecb_listen.length3 = static_cast<std::uint16_t>(sessiontail_listen.size());
        ipxlistenforpacket(ipx_ecb_listen);
        send_held_answers();
        return;
    }
    ipxlistenforpacket(ipx_ecb_listen);
}

void request(std::uint8_t command_code, std::uint16_t qty, std::uint16_t segment, std::uint16_t offset) {
    active_target = 0;
    bad_target = 1;
    ipxcommand_send.command = station::encode_request({command_code, station::plain_marker, offset, segment, qty});
    sent_in_session = sessions_on() && sessions().table->secure(target_station(), pc::current_host().now());
    if (sent_in_session) {
        send_in_session();
        return;
    }

    address_request();
    ipx_ecb_send.fragmentcount = 2;
    ipx_ecb_send.ipxheader_send = far_address(&ipxheader_send);
    ipx_ecb_send.length0 = header_bytes;
    ipx_ecb_send.ipxcommand_send = far_address(&ipxcommand_send);
    ipx_ecb_send.length1 = record_bytes;
    ipxsendpacket(ipx_ecb_send);
}

std::uint16_t reboot_remote() {
    request(command_reboot, 0, 0, 0);
    return 0;
}

std::uint16_t ping1time() {
    if (sessions_on()) open_session();  // its own wait, before the ping's start reading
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
            if (sent_in_session) session_unanswered();
            return 0;
        }
        if (acceptable_reply(command_status)) {
            active_target = 1;
            remotevideomode = ipxcommand_listen.command[1];
            return elapsed;
        }
        if (elapsed >= ping_timeout) {  // the stray packet used the last of the time
            if (sent_in_session) session_unanswered();
            return 0;
        }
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
        if (acceptable_reply(command_block_read)) return true;
        postlistenecb();
    }
}

void reset_request_state() {
    active_target = bad_target = remotevideomode = 0;
    ipxtimeout = starttime = elapsedtime = 0;
    reset_session_requests();
}

}  // namespace nodelink
