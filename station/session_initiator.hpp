// A console's side of one secure session with one station: the handshake with its
// retransmissions, the station's key checked against what the console knows of it, the
// confirmation, then requests sealed and replies opened once each.
#pragma once

#include <functional>
#include <optional>

#include "noise/xx_handshake.hpp"
#include "station/replay_window.hpp"
#include "station/session_message.hpp"
#include "station/session_responder.hpp"

namespace station::session {

class initiator {
public:
    enum class state { idle, awaiting_response, awaiting_confirmation, established, failed };
    enum class failure { none, station_key_refused, not_authorised, refused, bad_message, timed_out };

    // `accept_station_key` says whether the station's static key may be trusted (known, or
    // met for the first time and recorded); false ends the handshake.
    initiator(noise::key_pair identity, std::function<bool(const noise::key&)> accept_station_key);

    // The initiation of a new handshake (a new ephemeral key and index).
    byte_string start(moment now);
    // Takes a packet's data from the station: the datagrams to send in answer (a completion,
    // or the initiation again with a cookie), none for anything else.
    std::vector<byte_string> take(bytes data, moment now);
    // The message to send again if its answer is late; gives up (timed_out) after 8 s.
    std::optional<byte_string> due(moment now);

    state current() const { return state_; }
    failure why() const { return why_; }
    const std::optional<noise::key>& station_key() const { return station_key_; }
    // The confirmation's plaintext (the station's status reply), once established.
    const byte_string& confirmation() const { return confirmation_; }

    // A request sealed under the next counter (established only).
    byte_string seal_request(bytes plaintext);
    // A reply's plaintext, when it is for this session, opens and was not taken before.
    std::optional<byte_string> open_reply(bytes data);

    static constexpr auto give_up_after = std::chrono::seconds(8);

private:
    void retransmit_from(moment now);
    std::vector<byte_string> take_response(bytes data, moment now);

    noise::key_pair identity_;
    std::function<bool(const noise::key&)> accept_station_key_;
    std::optional<noise::xx_handshake> handshake_;
    state state_ = state::idle;
    failure why_ = failure::none;
    std::uint32_t index_ = 0, station_index_ = 0;
    byte_string last_sent_;
    moment first_sent_{}, next_resend_{};
    moment::rep backoff_ms_ = 250;
    std::optional<cookie> cookie_;
    std::optional<noise::key> station_key_;
    noise::cipher_state send_, receive_;
    std::uint64_t next_counter_ = 0;
    replay_window window_;
    byte_string confirmation_;
};

}  // namespace station::session
