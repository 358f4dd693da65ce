// The agent's side of secure sessions (--station-key): session messages go to the station
// library's responder; the requests it opens are answered here from the screen source (status,
// block reads, keys with --control, reboot with --reboot-command, and the commands of
// station_commands: message, lock, unlock, power off) and its replies sent back.
// Log lines about sessions are bounded for the whole agent, whatever the number of sources:
// one a second for each kind, with the count of those held back.
#pragma once

#include <functional>
#include <map>
#include <span>

#include "station/ipx_client.hpp"
#include "agent/change_watch.hpp"
#include "agent/sources.hpp"
#include "agent/station_commands.hpp"
#include "agent/station_log.hpp"
#include "station/key_sequence.hpp"
#include "station/session_responder.hpp"

namespace agent {

struct session_settings {
    noise::key_pair identity;
    auth::authorised_consoles consoles;
    bool control = false;
    std::optional<std::string> reboot_command;
};

class session_requests {
public:
    session_requests(session_settings settings, station::ipx_client& station, screen_source& source, station_log& log,
                     station_commands& commands);

    // Takes the packet when it is a session message (answered or dropped): true. False leaves
    // it to the other forms. `refresh` brings the screen up to date (once a burst).
    bool take(std::span<const std::uint8_t> packet, pc::duration now, const std::function<void()>& refresh);

    // Sends the consoles that asked for them the changes their keys have made since (see
    // change_watch); called whenever the agent wakes.
    void send_changes(pc::duration now);

    const station::session::responder& responder() const { return responder_; }

private:
    station::session::byte_string answer(const station::session::request_context& who, std::span<const std::uint8_t> request,
                                         const std::function<void()>& refresh, pc::duration now);
    station::session::byte_string status_reply() const;
    station::session::byte_string reply_record(std::uint8_t code, std::uint16_t word) const;
    station::session::byte_string refuse(station::session::refusal why) const;
    station::session::byte_string read_block(std::span<const std::uint8_t> request) const;
    station::session::byte_string type_keys(const station::session::request_context& who, std::span<const std::uint8_t> request);
    station::session::byte_string reboot(const station::session::request_context& who);
    // The console a request came from, as the log names it.
    console_identity identity_of(const station::session::request_context& who) const;
    void send(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> data);
    void note(station::session::event what, std::span<const std::uint8_t> packet, pc::duration now);

    session_settings settings_;
    station::session::responder responder_;
    station::ipx_client& station_;
    screen_source& source_;
    station_log& log_;
    station_commands& commands_;
    std::map<noise::key, station::key_intake> intakes_;  // by console: its keys' sequence
    change_watch changes_;
    // The packet being answered, and when it came.
    std::span<const std::uint8_t> asking_;
    pc::duration now_{};
};

}  // namespace agent
