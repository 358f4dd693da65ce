// The station poller: every station gets one status request per interval, all in flight at
// once; the stations whose screens are wanted (thumbnails on screen, the full view) then get
// their screen read block by block. A reply is matched to its station by source network and
// node and to its request by kind; a packet from anyone else is dropped. Each station has one
// request out at a time, but for the blocks of a screen copy once the station has shown that it
// echoes a block read's address in its answer (kestro-agent does): then up to
// blocks_in_flight of them go out together, each answer matched to its block by that address.
// A station that loses a block while several are out (one that takes a request at a time, as
// a DOS resident agent may) is read one block at a time from then on.
// A station that stops answering costs its requests and nothing more.
//
// Requests go through one queue per station; other kinds of request can be queued beside the
// status and block reads, their replies handed to the hook that asked for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "station/commands.hpp"
#include "station/ipx_client.hpp"
#include "watch/stations/screen_copy.hpp"
#include "station/session_initiator.hpp"
#include "station/address.hpp"
#include "station/screen_changes.hpp"
#include "station/wire.hpp"

namespace watch {

using clock = std::chrono::steady_clock;

// One PC timer tick, the unit of the console's waits.
inline constexpr clock::duration tick = std::chrono::microseconds(54925);

struct poll_settings {
    clock::duration interval = std::chrono::seconds(1);
    clock::duration live_interval = std::chrono::milliseconds(250);  // the full view, as the console's
    clock::duration status_wait = 18 * tick;
    clock::duration block_wait = 6 * tick;
    std::size_t burst = 64;  // requests sent before what has come back is taken in
    // Requests out at one time, across all stations: replies beyond what the socket's receive
    // buffer holds would be lost (a few hundred small datagrams on Linux by default).
    std::size_t most_in_flight = 192;
    // Block reads of one screen copy out at once, for a station that echoes their addresses: a
    // whole text page.
    std::size_t blocks_in_flight = 8;
    // After keys go to a station inside a session, how long the program stays awake for their
    // echo (its changed blocks come unasked within a millisecond on a near network): see
    // pc::stay_awake_for. Zero: it sleeps as for any answer.
    std::chrono::microseconds echo_expected{2000};
};

enum class health {
    waiting,    // not answered yet, not timed out yet
    answering,  // answered the last status request
    silent,     // did not answer
    no_route,   // on a network this station cannot reach
};

// How much of a station's screen is wanted.
enum class screen_want { none, thumbnail, live };

// Why a console with an identity has no session with a station (it is then watched in the
// plain form, and not controlled).
enum class session_problem {
    none,
    not_authorised,  // the station refused this console: its key is not in its list
    key_changed,     // the station's key is not the one this console knows for it
    no_answer,       // no handshake answered (an agent without sessions, or silent)
};

struct station_status {
    health state = health::waiting;
    std::optional<std::uint8_t> mode;   // from the last answer
    double round_trip_ms = 0;           // of the last answered status request
    clock::time_point last_answer{};    // of any request; epoch when never
    clock::time_point silent_since{};   // when the first unanswered request since then was sent
    screen_copy screen;                 // the last whole copy
    session_problem session = session_problem::none;
    std::string session_detail;          // for key_changed: both fingerprints
    bool in_session = false;             // requests go inside a secure session
    // From replies inside a session: what the station shows (locked, a message) and the
    // hardware address it reports for wake-on-LAN.
    station::station_state shows;
    std::optional<station::hardware_address> hardware;
    std::uint64_t version = 0;          // changes whenever anything above does
};

class poller {
public:
    poller(station::ipx_client& socket, std::vector<station::address> stations, poll_settings settings = {});

    std::size_t size() const { return stations_.size(); }
    const station_status& status(std::size_t i) const { return stations_[i].status; }
    const station::address& address(std::size_t i) const { return stations_[i].address; }
    // Sum of every station's version: unchanged when nothing shown has changed.
    std::uint64_t version() const { return version_; }

    void want_screen(std::size_t i, screen_want w);
    void want_no_screens();

    // Sends what is due and ends waits that have run out.
    void run(clock::time_point now);
    // A packet received on the console socket.
    void take(std::span<const std::uint8_t> packet, clock::time_point now);
    // When run() has something to do next.
    clock::time_point next_run() const { return next_run_; }

    // Another kind of request for station `i`, sent after what is queued before it; `done` gets
    // the reply packet, or an empty span when none came within `wait`.
    using reply_hook = std::function<void(std::span<const std::uint8_t> packet)>;
    void queue_request(std::size_t i, const station::request& r, clock::duration wait, reply_hook done);
    // Takes back the key requests queued for station `i` and not sent yet (their hooks are not
    // called): keys that are dropped must not go out later.
    void drop_queued_keys(std::size_t i);

    // From now on every station is asked inside a secure session where it takes one (watched
    // in the plain form where it does not). `accept_station_key` says whether a station's key
    // may be trusted, and may tell why not in `detail`.
    using key_check = std::function<bool(std::size_t i, const noise::key& station_key, std::string& detail)>;
    void use_sessions(const noise::key_pair& identity, key_check accept_station_key);
    bool sessions() const { return identity_.has_value(); }

    // A station whose screen is read more often than the live view's pace (the one being typed
    // into), or back to the usual pace with nothing; `now_too` reads it again at once.
    void set_fast_refresh(std::size_t i, std::optional<clock::duration> period);
    void refresh_soon(std::size_t i);
    // Reads the screen at once and, while it comes back unchanged, again after a back-off that
    // starts at first_backoff and doubles up to the station's period (a key the station has
    // taken, whose echo may not be on its screen yet).
    void refresh_until_changed(std::size_t i);
    static constexpr clock::duration first_backoff = std::chrono::milliseconds(1);
    // The station sends every change of its screen until `until` (it promised so in the reply to
    // keys): its fast refresh waits until then, so that reads do not stand in the way of the
    // echoes of the next keys. It is read at the live view's pace still, which puts right a
    // change that was sent and lost.
    void changes_sent_until(std::size_t i, clock::time_point until);

    struct counters {
        std::uint64_t sent = 0, send_failures = 0, replies = 0, dropped = 0, timeouts = 0;
    };
    const counters& stats() const { return stats_; }

private:
    struct queued {
        station::request asked;
        clock::duration wait;
        reply_hook done;  // empty for the poller's own status and block reads
    };
    struct out_request {
        queued q;
        clock::time_point sent, deadline;
        bool sealed = false;  // went inside a session (else in the plain form, answered in it)
    };
    struct polled {
        station::address address;
        station_status status;
        screen_want want = screen_want::none;
        clock::time_point next_status{};
        clock::time_point next_copy{};
        clock::time_point copy_started{};
        bool status_queued = false;
        std::deque<queued> queue;
        std::vector<out_request> out;  // several only for blocks of a copy (window)
        std::size_t window = 1;        // blocks of a copy out at once
        bool window_tried = false;     // it has been widened once (its answers echo addresses)
        screen_assembly copy;
        std::optional<clock::duration> fast;  // set_fast_refresh
        std::optional<clock::duration> backoff;  // refresh_until_changed: the wait before the next read
        clock::time_point changes_until{};       // changes_sent_until
        // Secure sessions: the one requests go in, and the next one being opened.
        std::unique_ptr<station::session::initiator> session, opening;
        clock::time_point session_since{}, retry_at{};
    };

    clock::duration period_of(const polled& s) const;
    clock::time_point copy_due(const polled& s) const;
    void changed(polled& s);
    void send_next(polled& s, clock::time_point now);
    void fill_window(clock::time_point now);
    void on_changed_block(polled& s, const station::changed_block& b);
    void on_status(polled& s, const station::reply& r, clock::time_point sent, clock::time_point now);
    void on_block(polled& s, const out_request& o, const station::reply& r, clock::time_point now);
    void on_timeout(polled& s, const out_request& o, clock::time_point now);
    void start_copy(polled& s, clock::time_point now);
    void queue_blocks(polled& s);
    std::deque<queued>::const_iterator next_queued(const polled& s) const;
    bool can_send(const polled& s) const;
    void send_what_can_go(polled& s, clock::time_point now);
    clock::time_point earliest_deadline(const polled& s) const;
    void run_sessions(std::size_t i, polled& s, clock::time_point now);
    void opening_failed(polled& s, clock::time_point now);
    void send_session(polled& s, std::span<const std::uint8_t> data);
    bool take_session(std::span<const std::uint8_t> packet, clock::time_point now);
    void take_reply(std::span<const std::uint8_t> packet, clock::time_point now, bool opened);
    void note_state(polled& s, std::span<const std::uint8_t> plaintext);

    station::ipx_client& socket_;
    poll_settings settings_;
    std::vector<polled> stations_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_node_;
    std::uint64_t version_ = 0;
    clock::time_point next_run_{};
    std::size_t in_flight_ = 0;
    bool waiting_for_room_ = false;
    std::size_t fill_cursor_ = 0;  // where fill_window goes on from
    counters stats_;
    std::optional<noise::key_pair> identity_;
    key_check accept_station_key_;
};

}  // namespace watch
