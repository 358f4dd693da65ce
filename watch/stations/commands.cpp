// Giving commands: waiting for a session, the requests, their answers in words.
#include "watch/stations/commands.hpp"

#include <random>

#include "station/record.hpp"

namespace watch {
namespace {

struct named {
    std::string_view name;
    station_command command;
};
constexpr named names[] = {
    {"message", station_command::message}, {"lock", station_command::lock},       {"unlock", station_command::unlock},
    {"wake", station_command::wake},       {"poweroff", station_command::power_off}, {"reboot", station_command::reboot},
};

std::uint16_t fresh_number() {
    static std::mt19937 random{std::random_device{}()};
    return static_cast<std::uint16_t>(random());
}

station::request request_for(station_command c, const std::string& text) {
    station::request r;
    switch (c) {
    case station_command::message:
        r.command = station::command_message;
        r.offset = fresh_number();
        r.data.assign(text.begin(), text.end());
        break;
    case station_command::withdraw: r.command = station::command_message; break;
    case station_command::lock:
        r.command = station::command_lock;
        r.data.assign(text.begin(), text.end());
        break;
    case station_command::unlock: r.command = station::command_unlock; break;
    case station_command::power_off: r.command = station::command_power_off; break;
    case station_command::reboot: r.command = station::command_reboot; break;
    case station_command::wake: break;
    }
    r.quantity = static_cast<std::uint16_t>(r.data.size());
    return r;
}

// A power off or a reboot is never sent twice: the first may have been taken with its answer lost.
bool repeatable(station_command c) { return c != station_command::power_off && c != station_command::reboot; }

std::string lock_words(std::uint16_t seconds) {
    if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + " h";
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds) + " s";
}

}  // namespace

std::optional<station_command> command_named(std::string_view name) {
    for (const named& n : names)
        if (n.name == name) return n.command;
    return std::nullopt;
}

std::string_view name_of(station_command c) {
    if (c == station_command::withdraw) return "withdraw";
    for (const named& n : names)
        if (n.command == c) return n.name;
    return "?";
}

command_result result_of(station_command c, std::span<const std::uint8_t> packet) {
    if (packet.size() < station::request_size) return {false, "no answer"};
    const auto record = station::record_of(packet);
    if (record[0] == station::command_refused) return {false, "refused: " + station::refusal_words(record[2])};
    const station::station_state state = station::state_of(record[station::state_at]);
    switch (c) {
    case station_command::message:
        if (state.message_shown) return {true, "message shown"};
        return {true, state.locked ? "message taken: it shows once the station is unlocked" : "message taken"};
    case station_command::withdraw: return {true, "message withdrawn"};
    case station_command::lock:
        return {true, "locked (ends by itself in " + lock_words(station::record_word(record, station::lock_seconds_at)) + ")"};
    case station_command::unlock: return {true, "unlocked"};
    case station_command::power_off: return {true, "switching off"};
    case station_command::reboot: return {true, "rebooting"};
    case station_command::wake: break;
    }
    return {false, "no answer"};
}

command_sender::command_sender(poller& polls, hardware_lookup hardware_of)
    : polls_(polls), hardware_of_(std::move(hardware_of)) {}

void command_sender::give(std::size_t i, station_command c, std::string cp437, result_hook done) {
    given g{i, c, std::move(cp437), std::move(done), now_};
    if (c == station_command::wake) return wake(g);
    waiting_.push_back(std::move(g));
}

void command_sender::wake(const given& g) {
    const auto hardware = hardware_of_ ? hardware_of_(g.station) : std::nullopt;
    if (!hardware)
        return g.done({false, "no hardware address known (mac= in its menu item, or let an overview meet it once)"});
    const wake_destination to = wake_destination_for(polls_.address(g.station));
    std::string error;
    if (!send_magic_packet(*hardware, to, error)) return g.done({false, error});
    g.done({true, "magic packet for " + station::hardware_address_text(*hardware) + " sent to " + to.text()});
}

std::optional<std::string> command_sender::why_no_session(const given& g, clock::time_point now) const {
    if (!polls_.sessions()) return "needs this console's identity (kestro-watch --new-identity makes one)";
    const station_status& s = polls_.status(g.station);
    if (s.state == health::no_route) return "no route to its network";
    switch (s.session) {
    case session_problem::not_authorised: return "refused: this console is not authorised (its key is not in the station's list)";
    case session_problem::key_changed: return "refused: the station's key changed (" + s.session_detail + ")";
    case session_problem::no_answer: return "no answer (no secure session)";
    case session_problem::none: break;
    }
    if (now - g.since > session_wait) return "no answer (no secure session)";
    return std::nullopt;
}

void command_sender::run(clock::time_point now) {
    now_ = now;
    for (std::size_t k = 0; k < waiting_.size();) {
        given& g = waiting_[k];
        if (g.since == clock::time_point{}) g.since = now;
        if (polls_.status(g.station).in_session) {
            send(g, request_for(g.what, g.text), repeatable(g.what) ? 3 : 1);
        } else if (const auto why = why_no_session(g, now)) {
            g.done({false, *why});
        } else {
            ++k;
            continue;
        }
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

// A lost answer: the same request goes again (the same message number), so that a station that
// took it and lost its answer changes nothing.
void command_sender::send(const given& g, const station::request& r, int attempts_left) {
    ++out_;
    const auto wait = repeatable(g.what) ? answer_wait : 2 * answer_wait;
    polls_.queue_request(g.station, r, wait, [this, g, r, attempts_left](std::span<const std::uint8_t> reply) {
        --out_;
        if (reply.empty() && attempts_left > 1) return send(g, r, attempts_left - 1);
        g.done(reply.empty() ? command_result{false, "no answer"} : result_of(g.what, reply));
    });
}

}  // namespace watch
