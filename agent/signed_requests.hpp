// The agent's side of signed requests: status and block reads answered with signed replies, key
// requests typed into the screen source (with --control), reboots (with --reboot-command), and,
// with --require-key, every unsigned request refused. Checks go cheapest first (shape, source,
// a per-source bound on failed tags), then the tag, then that it is addressed to this
// station, then the counter; each refusal is logged at
// most once a second for each station.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "agent/allow.hpp"
#include "station/ipx_client.hpp"
#include "agent/sources.hpp"
#include "agent/station_log.hpp"
#include "station/key_sequence.hpp"
#include "station/replay_guard.hpp"
#include "pc/host.hpp"

namespace agent {

struct control_settings {
    std::optional<auth::key> key;
    bool control = false;       // key requests accepted
    bool require_key = false;   // unsigned requests refused
    std::optional<std::string> reboot_command;
};

class signed_requests {
public:
    signed_requests(const control_settings& settings, station::ipx_client& station, screen_source& source,
                    const allow_list& allow, station_log& log)
        : settings_(settings), station_(station), source_(source), allow_(allow), log_(log) {}

    // Takes the request when it is signed, or a key request, or any request under --require-key:
    // answers or drops it and returns true. False leaves a plain request to the plain form.
    // `refresh` brings the screen up to date (once a burst).
    bool take(std::span<const std::uint8_t> request, pc::duration now, const std::function<void()>& refresh);

    struct counts {
        unsigned long answered = 0, refused = 0, tags_checked = 0;
    };
    const counts& counted() const { return counts_; }

    // Failed tags a second from one source before its signed requests are dropped unchecked.
    static constexpr unsigned failed_tags_per_second = 1000;

private:
    void take_signed(std::span<const std::uint8_t> request, pc::duration now, const std::function<void()>& refresh);
    std::optional<station::signed_request> admit(std::span<const std::uint8_t> request, pc::duration now);
    bool tag_holds(std::span<const std::uint8_t> request, const station::signed_request& parsed, pc::duration now);
    void act_on(std::span<const std::uint8_t> request, const station::signed_request& parsed, pc::duration now,
                const std::function<void()>& refresh);
    void reboot(std::span<const std::uint8_t> request, const station::signed_request& parsed, pc::duration now,
                const std::function<void()>& refresh);
    void take_keys(std::span<const std::uint8_t> request, const station::signed_request& parsed, pc::duration now,
                   const std::function<void()>& refresh);
    // The destination network and node are this station's own.
    bool addressed_here(std::span<const std::uint8_t> request) const;
    bool over_failure_bound(const station::socket_address& source, pc::duration now);
    void note_failure(const station::socket_address& source);
    void refuse(std::span<const std::uint8_t> request, int kind, const std::string& why, pc::duration now);
    void reply(std::span<const std::uint8_t> request, std::uint64_t counter, std::uint8_t code, std::uint16_t word,
               const std::function<void()>& refresh);
    void refuse_signed(std::span<const std::uint8_t> request, std::uint64_t counter, station::refusal reason, int kind,
                       const std::string& why, pc::duration now);
    void send_signed(std::span<const std::uint8_t> request, std::span<std::uint8_t> out, std::size_t data_size,
                     std::uint64_t counter);
    std::uint16_t type_keys(const station::socket_address& source, std::span<const std::uint8_t, station::record_size> record,
                            std::span<const std::uint8_t> data);

    const control_settings& settings_;
    station::ipx_client& station_;
    screen_source& source_;
    const allow_list& allow_;
    station_log& log_;
    station::replay_guard counters_;
    std::map<station::socket_address, station::key_intake> intakes_;
    struct failures {
        pc::duration since{};
        unsigned count = 0;
    };
    std::unordered_map<std::uint64_t, failures> failures_;  // by a hash of the source
    counts counts_;
};

}  // namespace agent
