// Judging and answering signed requests.
#include "agent/signed_requests.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "agent/node_text.hpp"
#include "agent/reboot_command.hpp"
#include "agent/request.hpp"
#include "station/answer.hpp"
#include "station/signed_form.hpp"
#include "ipx/packet.hpp"
#include "pc/memory.hpp"

namespace agent {
namespace {

namespace pk = ipx::packet;

// Log kinds, apart from those of the plain form.
enum log_kind {
    log_unsigned = 20, log_malformed, log_no_key, log_bad_tag, log_replayed, log_no_control, log_no_keys,
    log_reboot, log_not_allowed, log_not_ours,
};

using station::largest_signed_reply;
constexpr std::size_t failure_table_limit = 4096;

station::socket_address source_of(std::span<const std::uint8_t> request) {
    station::socket_address a;
    std::copy_n(request.begin() + pk::source_network, a.size(), a.begin());
    return a;
}

std::string who(std::span<const std::uint8_t> request) {
    ipx::network_number net;
    std::copy_n(request.begin() + pk::source_network, net.size(), net.begin());
    return menu_address(net, pk::get_node(request, pk::source_node));
}

std::string destination_of(std::span<const std::uint8_t> request) {
    ipx::network_number net;
    std::copy_n(request.begin() + pk::destination_network, net.size(), net.begin());
    return menu_address(net, pk::get_node(request, pk::destination_node));
}

std::uint64_t hash_of(const station::socket_address& a) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : a) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Header and record of a reply: back to the request's source, the mode and cursor of now.
void start_reply(std::span<const std::uint8_t> request, std::span<std::uint8_t> reply, std::uint8_t code) {
    station::put_reply_header(request, reply, 0, true);
    auto record = station::encode_reply(request.subspan(ipx::header_size).first<station::record_size>(),
                                        station::screen_of(pc::memory()));
    record[station::record_at::command] = code;
    std::fill(record.begin() + station::record_at::offset, record.begin() + station::record_at::cursor_column,
              std::uint8_t{0});
    std::copy(record.begin(), record.end(), reply.begin() + ipx::header_size);
}

}  // namespace

bool signed_requests::take(std::span<const std::uint8_t> request, pc::duration now,
                           const std::function<void()>& refresh) {
    if (request.size() < station::request_size) return false;
    if (station::is_signed_request(request)) {
        take_signed(request, now, refresh);
        return true;
    }
    const std::uint8_t command = request[ipx::header_size];
    if (command == station::command_keys) {
        refuse(request, log_unsigned, "key request from " + who(request) + " refused: it is not signed", now);
        return true;
    }
    if (settings_.require_key) {
        refuse(request, log_unsigned,
               "unsigned request from " + who(request) + " refused: this agent answers only signed requests (--require-key)",
               now);
        return true;
    }
    return false;
}

void signed_requests::refuse(std::span<const std::uint8_t> request, int kind, const std::string& why, pc::duration now) {
    ++counts_.refused;
    ipx::network_number net;
    std::copy_n(request.begin() + pk::source_network, net.size(), net.begin());
    log_.record(kind, net, pk::get_node(request, pk::source_node), why, now);
}

bool signed_requests::over_failure_bound(const station::socket_address& source, pc::duration now) {
    const auto found = failures_.find(hash_of(source));
    if (found == failures_.end()) return false;
    failures& f = found->second;
    if (now - f.since >= std::chrono::seconds(1)) {
        f = {now, 0};
        return false;
    }
    return f.count >= failed_tags_per_second;
}

void signed_requests::note_failure(const station::socket_address& source) {
    if (failures_.size() >= failure_table_limit) failures_.clear();  // a flood of sources: start over
    const auto [at, inserted] = failures_.try_emplace(hash_of(source), failures{pc::current_host().now(), 0});
    ++at->second.count;
}

bool signed_requests::addressed_here(std::span<const std::uint8_t> request) const {
    const ipx::network_number net = station_.network();
    if (!std::equal(net.begin(), net.end(), request.begin() + pk::destination_network)) return false;
    const ipx::node_address to = pk::get_node(request, pk::destination_node);
    // The node this station is bound to, or (bound to every address) the one the sender reaches.
    return to == station_.node() || to == station_.node_seen_by(pk::get_node(request, pk::source_node));
}

void signed_requests::take_signed(std::span<const std::uint8_t> request, pc::duration now,
                                  const std::function<void()>& refresh) {
    const std::optional<station::signed_request> admitted = admit(request, now);
    if (admitted) act_on(request, *admitted, now, refresh);
}

// Every check a signed request passes before the agent acts on it, cheapest first; the first
// that fails refuses it (and logs why). The tag comes after the shape, the source and the bound
// on failed tags, so that a flood of forgeries costs no hashing beyond that bound.
std::optional<station::signed_request> signed_requests::admit(std::span<const std::uint8_t> request, pc::duration now) {
    const auto parsed = station::parse_signed_request(request);
    if (!parsed || pk::get16(request, pk::destination_socket) != station::agent_socket) {
        refuse(request, log_malformed, "malformed signed request from " + who(request) + " dropped", now);
        return std::nullopt;
    }
    const ipx::node_address node = pk::get_node(request, pk::source_node);
    if (!station::answerable_source(node) || !allows(allow_, node)) {
        refuse(request, log_not_allowed, "signed request from " + who(request) + " refused: not allowed (--allow)", now);
        return std::nullopt;
    }
    if (!settings_.key) {
        refuse(request, log_no_key, "signed request from " + who(request) + " refused: this agent has no key (--key FILE)",
               now);
        return std::nullopt;
    }
    if (!tag_holds(request, *parsed, now)) return std::nullopt;
    if (!addressed_here(request)) {
        // Every station holds the same key and keeps counters per sender, so a request recorded
        // on its way to one station would pass at another: only one addressed to this station
        // counts. Signed broadcasts are refused too (no sender makes them; a scan is plain).
        refuse(request, log_not_ours,
               "signed request from " + who(request) + " refused: it is addressed to " + destination_of(request) +
                   ", not this station (a request recorded on its way elsewhere and replayed here)",
               now);
        return std::nullopt;
    }
    if (!counters_.accept(source_of(request), parsed->counter)) {
        refuse(request, log_replayed,
               "signed request from " + who(request) +
                   " refused: its counter is not above the last one taken (a replayed request, or a sender whose "
                   "counter went backwards)",
               now);
        return std::nullopt;
    }
    return parsed;
}

// The tag, checked unless the source has failed too often this second (then dropped unchecked).
bool signed_requests::tag_holds(std::span<const std::uint8_t> request, const station::signed_request& parsed,
                                pc::duration now) {
    const station::socket_address source = source_of(request);
    if (over_failure_bound(source, now)) {
        ++counts_.refused;  // already logged as failed tags
        return false;
    }
    ++counts_.tags_checked;
    if (station::request_tag_valid(request, parsed, source, *settings_.key)) return true;
    note_failure(source);
    refuse(request, log_bad_tag,
           "signed request from " + who(request) + " refused: wrong tag (another key, or a forged request)", now);
    return false;
}

void signed_requests::act_on(std::span<const std::uint8_t> request, const station::signed_request& parsed,
                             pc::duration now, const std::function<void()>& refresh) {
    switch (parsed.record[station::record_at::command]) {
    case station::command_status:
        reply(request, parsed.counter, station::command_status, 0, refresh);
        return;
    case station::command_block_read:
        if (station::record_word(parsed.record, station::record_at::quantity) != station::block_size) {
            refuse(request, log_malformed, "signed block read from " + who(request) + " not of 512 bytes: dropped", now);
            return;
        }
        reply(request, parsed.counter, station::command_block_read, 0, refresh);
        return;
    case station::command_reboot:
        reboot(request, parsed, now, refresh);
        return;
    case station::command_keys:
        take_keys(request, parsed, now, refresh);
        return;
    default:
        refuse(request, log_malformed, "signed request from " + who(request) + " with an unknown command dropped", now);
        return;
    }
}

// A reboot: answered first, then the --reboot-command started (refused without one).
void signed_requests::reboot(std::span<const std::uint8_t> request, const station::signed_request& parsed,
                             pc::duration now, const std::function<void()>& refresh) {
    if (!settings_.reboot_command) {
        refuse_signed(request, parsed.counter, station::refusal::control_not_enabled, log_reboot,
                      "reboot request from " + who(request) + " refused: no --reboot-command given", now);
        return;
    }
    reply(request, parsed.counter, station::command_reboot, 0, refresh);
    std::string error;
    const bool started = start_reboot_command(*settings_.reboot_command, error);
    ipx::network_number net;
    std::copy_n(request.begin() + pk::source_network, net.size(), net.begin());
    log_.record(log_reboot, net, pk::get_node(request, pk::source_node),
                started ? "reboot request from " + who(request) + ": running " + *settings_.reboot_command
                        : "reboot request from " + who(request) + ": " + error,
                now);
}

// Keys typed into the source (with --control, on a source that takes keys), acknowledged with
// the number of the next key expected.
void signed_requests::take_keys(std::span<const std::uint8_t> request, const station::signed_request& parsed,
                                pc::duration now, const std::function<void()>& refresh) {
    if (!settings_.control) {
        refuse_signed(request, parsed.counter, station::refusal::control_not_enabled, log_no_control,
                      "key request from " + who(request) + " refused: control is not enabled (--control)", now);
        return;
    }
    if (const auto why = source_.keys_unavailable()) {
        refuse_signed(request, parsed.counter, station::refusal::keys_not_possible, log_no_keys,
                      "key request from " + who(request) + " refused: " + *why, now);
        return;
    }
    const std::uint16_t next = type_keys(source_of(request), parsed.record, parsed.data);
    reply(request, parsed.counter, station::command_keys, next, refresh);
}

std::uint16_t signed_requests::type_keys(const station::socket_address& source,
                                         std::span<const std::uint8_t, station::record_size> record,
                                         std::span<const std::uint8_t> data) {
    std::vector<station::key_press> keys(data.size() / 2);
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = {data[2 * i], data[2 * i + 1]};
    return intakes_[source].take(station::record_word(record, station::record_at::offset), keys,
                                 [this](std::span<const station::key_press> k) { return source_.type_keys(k); });
}

void signed_requests::reply(std::span<const std::uint8_t> request, std::uint64_t counter, std::uint8_t code,
                            std::uint16_t word, const std::function<void()>& refresh) {
    std::array<std::uint8_t, largest_signed_reply> out;
    refresh();
    std::size_t data_size = 0;
    if (code == station::command_status || code == station::command_block_read) {
        build_reply(request, pc::memory(), std::span(out).first<largest_reply>());
        data_size = station::reply_data_size(code);
        // Back to the socket the request came from, which its tag named.
        std::copy_n(request.begin() + pk::source_network, 12, out.begin() + pk::destination_network);
    } else {
        start_reply(request, out, code);
        station::put_record_word(std::span(out).subspan(ipx::header_size, station::record_size), station::record_at::offset, word);
    }
    send_signed(request, out, data_size, counter);
    ++counts_.answered;
}

void signed_requests::refuse_signed(std::span<const std::uint8_t> request, std::uint64_t counter,
                                    station::refusal reason, int kind, const std::string& why, pc::duration now) {
    refuse(request, kind, why, now);
    std::array<std::uint8_t, largest_signed_reply> out;
    start_reply(request, out, station::command_refused);
    out[ipx::header_size + 2] = static_cast<std::uint8_t>(reason);
    send_signed(request, out, 0, counter);
}

// Signs with this station's address as the requester sees it, and sends.
void signed_requests::send_signed(std::span<const std::uint8_t> request, std::span<std::uint8_t> out,
                                  std::size_t data_size, std::uint64_t counter) {
    station::socket_address self;
    const ipx::network_number net = station_.network();
    const ipx::node_address node = station_.node_seen_by(pk::get_node(request, pk::source_node));
    std::copy(net.begin(), net.end(), self.begin());
    std::copy(node.begin(), node.end(), self.begin() + 4);
    self[10] = station::agent_socket >> 8;
    self[11] = station::agent_socket & 0xFF;
    const std::size_t size = station::sign_reply(out, data_size, *settings_.key, self, counter);
    station_.send(out.first(size), pk::get_node(out, pk::destination_node));
}

}  // namespace agent
