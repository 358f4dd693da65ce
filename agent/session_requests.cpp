// Session messages in, sealed replies out, with IPX headers back to the sender's socket.
#include "agent/session_requests.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "agent/command_log.hpp"
#include "agent/node_text.hpp"
#include "agent/reboot_command.hpp"
#include "agent/request.hpp"
#include "auth/identity.hpp"
#include "ipx/packet.hpp"
#include "pc/memory.hpp"
#include "station/answer.hpp"
#include "station/record.hpp"
#include "station/screen_changes.hpp"

namespace agent {
namespace {

namespace pk = ipx::packet;
namespace ss = station::session;

// Log kinds, apart from those of the other forms; each is logged for the whole agent at once.
enum log_kind { log_session = 40, log_not_authorised, log_under_load, log_dropped };

using station::block_size;
using station::command_block_read;
using station::command_reboot;
using station::command_status;
using station::record_size;
namespace record = station::record_at;

std::uint16_t word_at(std::span<const std::uint8_t> record, std::size_t at) { return station::record_word(record, at); }

ss::address source_of(std::span<const std::uint8_t> packet) {
    ss::address a;
    std::copy_n(packet.begin() + pk::source_network, a.size(), a.begin());
    return a;
}

}  // namespace

session_requests::session_requests(session_settings settings, station::ipx_client& station, screen_source& source,
                                   station_log& log, station_commands& commands)
    : settings_(std::move(settings)),
      responder_({settings_.identity, settings_.consoles}),
      station_(station),
      source_(source),
      log_(log),
      commands_(commands) {}

bool session_requests::take(std::span<const std::uint8_t> packet, pc::duration now,
                            const std::function<void()>& refresh) {
    if (packet.size() < ipx::header_size) return false;
    const auto data = packet.subspan(ipx::header_size);
    if (!ss::kind_of(data)) return false;
    const ipx::node_address node = pk::get_node(packet, pk::source_node);
    if (!station::answerable_source(node)) return true;  // no answer can go there
    asking_ = packet;
    now_ = now;
    const auto outcome = responder_.take(data, source_of(packet), now, [&](const ss::request_context& who, ss::bytes r) {
        return answer(who, r, refresh, now);
    });
    asking_ = {};
    for (const ss::byte_string& reply : outcome.replies) send(packet, reply);
    note(outcome.what, packet, now);
    return true;
}

void session_requests::send(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, ipx::header_size + 600> out{};
    if (data.size() > out.size() - ipx::header_size) return;
    station::put_reply_header(packet, out, ipx::header_size + data.size(), true);
    const ipx::network_number net = station_.network();
    const ipx::node_address self = station_.node_seen_by(pk::get_node(packet, pk::source_node));
    std::copy(net.begin(), net.end(), out.begin() + pk::source_network);
    std::copy(self.begin(), self.end(), out.begin() + pk::source_node);
    std::copy(data.begin(), data.end(), out.begin() + ipx::header_size);
    station_.send(std::span(out).first(ipx::header_size + data.size()), pk::get_node(out, pk::destination_node));
}

void session_requests::note(ss::event what, std::span<const std::uint8_t> packet, pc::duration now) {
    const ipx::network_number none_net{};
    const ipx::node_address none_node{};
    ipx::network_number net;
    std::copy_n(packet.begin() + pk::source_network, net.size(), net.begin());
    const std::string who = menu_address(net, pk::get_node(packet, pk::source_node));
    switch (what) {
    case ss::event::answered: return;
    case ss::event::session_started:
        log_.record(log_session, none_net, none_node, "session with " + who, now);
        return;
    case ss::event::not_authorised:
        log_.record(log_not_authorised, none_net, none_node,
                    "console " + who + " refused: its key is not among the authorised consoles", now);
        return;
    case ss::event::cookie_sent:
    case ss::event::held_back:
        log_.record(log_under_load, none_net, none_node,
                    "under load: handshakes asked to prove their address (cookies), latest from " + who, now);
        return;
    default:
        log_.record(log_dropped, none_net, none_node,
                    "dropped session packets that did not check out (forged, replayed or stale), latest from " + who, now);
        return;
    }
}

ss::byte_string session_requests::reply_record(std::uint8_t code, std::uint16_t word) const {
    station::record_bytes r = station::encode_reply(station::encode_request({code, 0, word, 0, 0}),
                                                    station::screen_of(pc::memory()));
    return ss::byte_string(r.begin(), r.end());
}

ss::byte_string session_requests::refuse(ss::refusal why) const {
    ss::byte_string r = reply_record(station::command_refused, 0);
    r[2] = static_cast<std::uint8_t>(why);
    return r;
}

// The plain form's reply to the same record, without its header: the record and 512 bytes.
ss::byte_string session_requests::read_block(std::span<const std::uint8_t> request) const {
    std::array<std::uint8_t, station::request_size> plain{};
    std::copy_n(request.begin(), record_size, plain.begin() + ipx::header_size);
    std::array<std::uint8_t, largest_reply> reply;
    const std::size_t size = build_reply(plain, pc::memory(), reply);
    return ss::byte_string(reply.begin() + ipx::header_size, reply.begin() + size);
}

ss::byte_string session_requests::type_keys(const ss::request_context& who, std::span<const std::uint8_t> request) {
    const std::size_t k = word_at(request, record::quantity);
    if (k > station::most_keys || request.size() != record_size + 2 * k) return refuse(ss::refusal::malformed);
    if (!settings_.control) return refuse(ss::refusal::control_not_enabled);
    if (source_.keys_unavailable()) return refuse(ss::refusal::keys_not_possible);
    std::vector<station::key_press> keys(k);
    const std::uint8_t modifiers = station::key_modifiers_of(request);
    for (std::size_t i = 0; i < k; ++i) keys[i] = {request[record_size + 2 * i], request[record_size + 2 * i + 1], modifiers};
    // The screen as it is before these keys show: what their changes are measured against.
    const bool send_changes = k > 0 && station::changes_asked(request) && asking_.size() >= ipx::header_size;
    if (send_changes) changes_.keys_coming(who.session, asking_.first<ipx::header_size>(), now_);
    const std::uint16_t next = intakes_[who.console].take(word_at(request, record::offset), keys,
                                                          [this](std::span<const station::key_press> p) { return source_.type_keys(p); });
    ss::byte_string reply = reply_record(station::command_keys, next);
    if (!send_changes) return reply;
    station::promise_changes(reply, change_watch::window);
    // Answered after the echo (see change_watch).
    if (changes_.hold_reply(who.session, reply, now_)) return {};
    return reply;
}

void session_requests::send_changes(pc::duration now) {
    if (!changes_.watching()) return;
    source_.refresh();
    const auto seal_and_send = [&](std::uint32_t session, std::span<const std::uint8_t> header, ss::bytes plaintext) {
        if (const auto message = responder_.seal_unasked(session, plaintext, now)) send(header, *message);
    };
    changes_.changes(now, {[&](std::uint32_t session, std::span<const std::uint8_t> header, std::uint16_t segment,
                               std::uint16_t offset) {
                               const station::record_bytes asked = station::encode_request(
                                   {command_block_read, station::plain_marker, offset, segment, block_size});
                               ss::byte_string block = read_block(asked);
                               station::mark_as_changed_block(block);
                               seal_and_send(session, header, block);
                           },
                           seal_and_send});
}

console_identity session_requests::identity_of(const ss::request_context& who) const {
    return {who.console, settings_.consoles.comment_of(who.console), who.from};
}

ss::byte_string session_requests::reboot(const ss::request_context& who) {
    const console_identity identity = identity_of(who);
    if (!settings_.reboot_command) {
        log_command("reboot", &identity, "refused: no --reboot-command was given");
        return refuse(ss::refusal::control_not_enabled);
    }
    std::string error;
    const bool started = start_reboot_command(*settings_.reboot_command, error);
    // Every reboot is told, none held back: it comes from an authorised console, once per request.
    log_command("reboot", &identity, started ? "running " + *settings_.reboot_command : error);
    return reply_record(command_reboot, 0);
}

// Inside a session a status reply says what the station shows (locked, a message) and its
// hardware address, for wake-on-LAN.
ss::byte_string session_requests::status_reply() const {
    ss::byte_string r = reply_record(command_status, 0);
    r[station::state_at] = station::state_byte(commands_.state());
    const std::vector<std::uint8_t> data = commands_.status_data();
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

ss::byte_string session_requests::answer(const ss::request_context& who, std::span<const std::uint8_t> request,
                                         const std::function<void()>& refresh, pc::duration now) {
    if (request.size() < record_size) return refuse(ss::refusal::malformed);
    refresh();
    if (station_commands::handles(request[0])) {
        const console_identity identity = identity_of(who);
        const ss::byte_string reply = commands_.answer(identity, request, now);
        return reply;
    }
    switch (request[0]) {
    case command_status:
        return request.size() == record_size ? status_reply() : refuse(ss::refusal::malformed);
    case command_block_read:
        if (request.size() != record_size || word_at(request, record::quantity) != block_size)
            return refuse(ss::refusal::malformed);
        return read_block(request);
    case station::command_keys: return type_keys(who, request);
    case command_reboot:
        return request.size() == record_size ? reboot(who) : refuse(ss::refusal::malformed);
    default: return refuse(ss::refusal::unknown_command);
    }
}

}  // namespace agent
