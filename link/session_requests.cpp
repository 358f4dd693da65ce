// Session messages through the console's records, and the wait for a handshake.
#include "link/session_requests.hpp"

#include <algorithm>
#include <vector>

#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/request.hpp"
#include "pc/host.hpp"
#include "station/protocol.hpp"

namespace nodelink {
namespace {

constexpr std::size_t header_bytes = station::header_size, record_bytes = station::record_size;
// A handshake waited for is given up at the latest after this, whatever its retransmissions do.
constexpr std::uint16_t longest_handshake_ticks = 10 * 18 + 2;

session_table& table() { return *sessions().table; }
moment now() { return pc::current_host().now(); }

bool listening() { return inuseflag(ipx_ecb_listen) != 0; }

std::size_t received_length() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipxheader_listen.length);
    return static_cast<std::size_t>(bytes[0] << 8 | bytes[1]);
}

void set_received_length(std::size_t length) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&ipxheader_listen.length);
    bytes[0] = static_cast<std::uint8_t>(length >> 8);
    bytes[1] = static_cast<std::uint8_t>(length);
}

// The data of the packet that completed the listen, from the fragments it was spread over;
// nothing when it was longer than they hold.
std::optional<datagram> received_data() {
    const std::size_t length = received_length();
    const std::size_t capacity = header_bytes + record_bytes + incoming_data.size() + sessiontail_listen.size();
    if (length < header_bytes || length > capacity) return std::nullopt;
    datagram data;
    data.reserve(length - header_bytes);
    std::size_t left = length - header_bytes;
    for (const std::span<const std::uint8_t> part :
         {std::span<const std::uint8_t>(ipxcommand_listen.command), std::span<const std::uint8_t>(incoming_data),
          std::span<const std::uint8_t>(sessiontail_listen)}) {
        const std::size_t n = std::min(left, part.size());
        data.insert(data.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
        left -= n;
    }
    return data;
}

void send_datagram(const datagram& data) {
    address_request();
    std::fill(sessionmessage_send.begin(), sessionmessage_send.end(), std::uint8_t{0});
    std::copy(data.begin(), data.end(), sessionmessage_send.begin());
    ipx_ecb_send.fragmentcount = 2;
    ipx_ecb_send.ipxheader_send = far_address(&ipxheader_send);
    ipx_ecb_send.length0 = header_bytes;
    ipx_ecb_send.ipxcommand_send = far_address(&sessionmessage_send);
    ipx_ecb_send.length1 = static_cast<std::uint16_t>(data.size());
    ipxsendpacket(ipx_ecb_send);
}

void send_all(const std::vector<datagram>& messages) {
    for (const datagram& m : messages) send_datagram(m);
}

// Answers to a handshake message, held until the listen is posted again: the station's next
// message may come at once, and a packet that finds no listen is lost.
std::vector<datagram> held_answers;

bool handshaking(const station_id& s) { return table().view(s).handshaking; }

}  // namespace

bool sessions_on() { return sessions().table != nullptr; }

station_id target_station() {
    station_id s{};
    std::copy_n(request_buffer2.begin(), s.size(), s.begin());
    return s;
}

void open_session() {
    const station_id s = target_station();
    const bool was_handshaking = handshaking(s);
    const std::vector<datagram> first = table().due(s, now());
    if (was_handshaking || !handshaking(s)) {
        send_all(first);  // a handshake that went on without an answer: its message again
        return;
    }
    const std::uint16_t start = ipxgetintervalmarker();
    postlistenecb();
    send_all(first);
    for (;;) {
        while (listening()) {
            const auto elapsed = static_cast<std::uint16_t>(ipxgetintervalmarker() - start);
            const bool answered = table().view(s).station_answered;
            if ((!answered && elapsed >= ping_timeout) || elapsed >= longest_handshake_ticks) {
                ipxcancelevent(ipx_ecb_listen);
                table().stop_waiting(s, now());
                return;
            }
            send_all(table().due(s, now()));
            if (!handshaking(s)) {  // given up on by its own retransmissions
                ipxcancelevent(ipx_ecb_listen);
                return;
            }
        }
        if (reply_from_target()) take_session_packet();
        if (!handshaking(s)) return;
        postlistenecb();
    }
}

void send_in_session() {
    send_datagram(table().seal(target_station(), ipxcommand_send.command));
}

session_packet take_session_packet() {
    const auto data = received_data();
    if (!data) return session_packet::other;
    session_taken taken = table().take(target_station(), *data, now());
    if (!taken.session_message) return session_packet::other;
    held_answers.insert(held_answers.end(), taken.answers.begin(), taken.answers.end());
    if (!taken.reply) return session_packet::handled;
    // The reply as the plain form lays it out: record, then data.
    const datagram& plain = *taken.reply;
    const std::size_t in_record = std::min(plain.size(), record_bytes);
    std::copy_n(plain.begin(), in_record, ipxcommand_listen.command.begin());
    const std::size_t in_data = std::min(plain.size() - in_record, incoming_data.size());
    std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(in_record), in_data, incoming_data.begin());
    set_received_length(header_bytes + in_record + in_data);
    return session_packet::reply;
}

void send_held_answers() {
    std::vector<datagram> answers;
    answers.swap(held_answers);
    send_all(answers);
}

void session_unanswered() { table().unanswered(target_station()); }

void reset_session_requests() { held_answers.clear(); }

}  // namespace nodelink
