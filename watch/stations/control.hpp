// Taking control of stations and typing into them, and authenticated reboots. Control starts
// with the probe (a key request with no keys); keys typed before the station has acknowledged it
// wait, and are never sent to a station that has not. Each station has its own numbered keys:
// a run of up to 32 goes out, the acknowledgement says how far the station got, and what it has
// not taken goes again, in order, so nothing is typed twice and nothing is skipped. A station
// whose keys are not acknowledged is shown as behind.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/key_sequence.hpp"
#include "watch/stations/poller.hpp"

namespace watch {

enum class control_state { off, asking, in_control, refused };

class station_controls {
public:
    explicit station_controls(poller& polls);

    // Sends the probe; keys typed from now on wait for its acknowledgement.
    void take(std::size_t i);
    // Stops typing into the station; keys not yet taken are dropped.
    void give_back(std::size_t i);
    void type(std::size_t i, station::key_press k);
    // Sends what is due: the next run of keys, a probe again after a silence. Called every
    // turn of the main loop, before the keys of that turn.
    void run(clock::time_point now);

    control_state state(std::size_t i) const { return stations_[i].state; }
    std::size_t waiting_keys(std::size_t i) const { return stations_[i].keys ? stations_[i].keys->behind() : 0; }
    // Keys typed and not acknowledged for longer than a station that keeps up takes.
    bool behind(std::size_t i, clock::time_point now) const;
    const std::string& refusal(std::size_t i) const { return stations_[i].refusal; }
    // A few words for the station's tile or status line ("" when control is off).
    std::string words(std::size_t i, clock::time_point now) const;

    // A reboot request, inside the station's session; `done` gets what to tell the user.
    void reboot(std::size_t i, std::function<void(std::string)> done);

    static constexpr auto key_wait = std::chrono::milliseconds(250);
    static constexpr auto probe_wait = std::chrono::milliseconds(500);
    static constexpr auto behind_after = std::chrono::milliseconds(400);
    // Keys a station has not taken for this long are dropped (and the user told), never kept
    // to land later in whatever is on its screen by then; control is asked for afresh.
    static constexpr auto drop_after = std::chrono::seconds(3);
    // Keys dropped since the user last typed into station `i`.
    std::size_t dropped(std::size_t i) const { return stations_[i].dropped; }

private:
    struct controlled {
        control_state state = control_state::off;
        std::uint16_t probe = 0;
        std::optional<station::key_outbox> keys;  // from the acknowledged probe on
        std::vector<station::key_press> early;    // typed while asking
        bool out = false;                      // a request is in flight
        std::uint64_t generation = 0;          // replies to an older take are ignored
        clock::time_point progress{};          // the last acknowledgement that moved on
        std::string refusal;
        std::size_t dropped = 0;               // since the last key typed
    };

    void drop_keys(std::size_t i);

    void send_probe(std::size_t i);
    void send_keys(std::size_t i);
    void on_probe(std::size_t i, std::uint64_t generation, std::span<const std::uint8_t> reply);
    void on_keys(std::size_t i, std::uint64_t generation, std::span<const std::uint8_t> reply);

    poller& polls_;
    std::vector<controlled> stations_;
    clock::time_point now_{};  // of the last run(): replies and keys come between two
};

// The words for a refusal's reason.
std::string refusal_words(std::uint8_t reason);

}  // namespace watch
