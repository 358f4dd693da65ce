// One burst of requests: every packet the station has received since the last burst is judged
// first; the screen source is brought up to date once, and only when something is answered.
// Requests held over their station's budget are answered in the first burst after they are due.
#pragma once

#include "agent/allow.hpp"
#include "agent/held_requests.hpp"
#include "station/ipx_client.hpp"
#include "agent/request.hpp"
#include "agent/sources.hpp"
#include "agent/session_requests.hpp"
#include "agent/station_log.hpp"

namespace agent {

class request_loop {
public:
    // `sources_are_senders`: the station is in direct mode (see request_policy).
    request_loop(station::ipx_client& station, screen_source& source, const allow_list& allow,
                 bool sources_are_senders = false)
        : station_(station), source_(source), allow_(allow), sources_are_senders_(sources_are_senders) {}

    // True when any request came (one that waits for each answer may soon send the next).
    bool serve_burst();
    // Session messages go to `s`, before anything else.
    void take_sessions_with(session_requests& s) { sessions_ = &s; }
    station_log& log() { return log_; }

    struct counts {
        unsigned long answered = 0, refused = 0, refreshes = 0;
        unsigned long held = 0;  // answered later, once the budget allowed
    };
    const counts& counted() const { return counts_; }

private:
    void handle(std::span<const std::uint8_t> request, bool& refreshed);
    void refuse(std::span<const std::uint8_t> request, const outcome& o);
    bool held_back(std::span<const std::uint8_t> request, pc::duration now);
    void send_answer(std::span<const std::uint8_t> request, bool& refreshed);
    void log_refusal(std::span<const std::uint8_t> request, const outcome& o);

    station::ipx_client& station_;
    screen_source& source_;
    const allow_list& allow_;
    bool sources_are_senders_;
    answer_budget budget_;
    held_requests held_;
    station_log log_;
    counts counts_;
    session_requests* sessions_ = nullptr;
};

}  // namespace agent
