// A station's side of secure sessions: it answers initiations (within a budget of handshakes a
// second, asking for a cookie past it, and a rate of its own for each source that proved its
// address with one), completes handshakes, keeps the sessions of authorised
// consoles, opens their requests once each and seals the replies. It knows no IPX header and
// no screen: the caller hands it a packet's data and its source, and a handler that answers a
// request's plaintext (the record and its data) with the reply's plaintext.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "auth/key_lists.hpp"
#include "noise/xx_handshake.hpp"
#include "station/replay_window.hpp"
#include "station/session_message.hpp"

namespace station::session {

using moment = std::chrono::nanoseconds;  // time on a monotonic clock

inline constexpr auto rekey_after_time = std::chrono::seconds(120);
inline constexpr auto reject_after_time = std::chrono::seconds(180);
inline constexpr std::uint64_t rekey_after_messages = std::uint64_t{1} << 20;
inline constexpr std::uint64_t reject_after_messages = std::uint64_t{1} << 22;
inline constexpr auto handshake_timeout = std::chrono::seconds(10);
inline constexpr auto cookie_secret_lifetime = std::chrono::seconds(120);

// The refusal reasons of a session reply (byte 2 after '!').
enum class refusal : std::uint8_t {
    control_not_enabled = 1, keys_not_possible = 2, busy = 3, unknown_command = 4, malformed = 5,
    not_authorised = 6,  // the rest: station::refusal_reason (commands.hpp)
};

// What became of a packet, for the station's log and counters.
enum class event {
    answered,          // a request opened and answered (or a handshake message answered)
    session_started,   // an authorised console's handshake completed
    not_authorised,    // a handshake completed by a console not in the list: refused
    cookie_sent,       // under load: a cookie reply instead of a handshake
    held_back,         // under load, and the cookie replies' own budget used up: nothing sent
    bad_handshake,     // a handshake message that did not read (forged, or another protocol)
    unknown_index,     // a completion or transport message for no handshake or session held
    bad_tag,           // a transport message that did not open
    replayed,          // a counter already taken, or too old
    expired,           // a session past its time or its messages
    wrong_source,      // a transport message from another address than the session's
};

struct request_context {
    const noise::key& console;  // the console's static key
    const address& from;
    std::uint32_t session;      // the station's index of the session (for seal_unasked)
};

// Answers a request's plaintext with the reply's plaintext, or nothing (empty) when the
// station answers it later with seal_unasked.
using command_handler = std::function<byte_string(const request_context&, bytes request)>;

struct responder_settings {
    noise::key_pair identity{};
    auth::authorised_consoles consoles{};
    double handshakes_per_second = 50;  // computed without a cookie; more needs one
    double handshake_burst = 20;
    double cookie_replies_per_second = 2000;
    // Past the budget, each source that proved its address with a cookie: a console renews a
    // session every two minutes, so one host can neither take the station's time nor fill its
    // table of pending handshakes and keep other consoles out.
    double proven_handshakes_per_second = 10;
    double proven_handshake_burst = 5;
};

class responder {
public:
    explicit responder(responder_settings settings);

    // Takes a session message (`data`: the packet after its IPX header) from `from`. The
    // datagrams to send back to `from`, and what became of it.
    struct outcome {
        std::vector<byte_string> replies;
        event what = event::answered;
    };
    outcome take(bytes data, const address& from, moment now, const command_handler& handle);

    // A message the station sends in session `session` without being asked (the changes keys
    // made, to a console that asked for them): sealed under the session's next counter. Nothing
    // when the session is gone, past its time or out of counters.
    std::optional<byte_string> seal_unasked(std::uint32_t session, bytes plaintext, moment now);

    std::size_t sessions() const { return sessions_.size(); }
    std::size_t pending() const { return pending_.size(); }
    unsigned long handshakes_computed() const { return handshakes_computed_; }

private:
    struct pending_handshake {
        noise::xx_handshake state;
        address from;
        std::uint32_t initiator;
        noise::key initiator_ephemeral;
        byte_string response;
        moment started;
        moment last_answered;  // a repeat sooner than a console repeats is not answered
    };
    struct session {
        address from;
        noise::key console;
        std::uint32_t initiator;  // the console's index, named in every message to it
        noise::cipher_state send, receive;
        std::uint64_t next_counter = 0;
        replay_window window;
        moment started;
        bool console_spoke = false;  // a transport message from the console has opened
        std::array<std::uint8_t, noise::tag_size> completion_tag{};
    };

    outcome take_initiation(bytes data, const address& from, moment now);
    outcome take_completion(bytes data, const address& from, moment now, const command_handler& handle);
    outcome take_transport(bytes data, const address& from, moment now, const command_handler& handle);
    bool budget_allows(moment now);
    bool cookie_budget_allows(moment now);
    bool cookie_proven(bytes initiation_data, const address& from, moment now);
    bool source_allows(const address& from, moment now);
    void rotate_cookie_secret(moment now);
    std::uint32_t fresh_index() const;
    void forget_old(moment now);
    void keep_two_per_console(const noise::key& console, std::uint32_t newest);
    byte_string seal_to(session& s, bytes plaintext);

    responder_settings settings_;
    std::unordered_map<std::uint32_t, pending_handshake> pending_;  // by our index R
    std::map<std::pair<address, std::uint32_t>, std::uint32_t> by_initiator_;  // (source, I) -> R
    std::unordered_map<std::uint32_t, session> sessions_;           // by our index R
    noise::key cookie_secret_{}, previous_cookie_secret_{};
    moment cookie_secret_made_{};
    bool have_cookie_secret_ = false;
    double tokens_ = 0, cookie_tokens_ = 0;
    moment tokens_at_{}, cookie_tokens_at_{};
    struct source_tokens {
        double tokens = 0;
        moment at{};
    };
    std::map<address, source_tokens> proven_sources_;  // the rate of each source past the budget
    moment last_sweep_{};
    unsigned long handshakes_computed_ = 0;
};

// The plaintext of a refusal reply.
byte_string refusal_reply(refusal why);

}  // namespace station::session
