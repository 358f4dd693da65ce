// What one browser has been sent, and what it is sent next: the stations' states as words
// (only the stations whose state, mode, round trip or control changed since), the screens it
// asked for (the tiles in its view, its full view: the whole page the first time, then only
// the runs of bytes that changed), and the order of its list (sorted and filtered as the
// station table does, sent again when it changes). Messages are JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"
#include "watch/stations/station_table.hpp"

namespace web {

// Control as a browser sees it for one station.
struct control_facts {
    bool in_control = false;  // this browser's keys go to it
    std::string words;        // "asking", "in control", "refused: ..."; "" when control is off
};

class browser_feed {
public:
    explicit browser_feed(std::size_t stations);

    // {"t":"want","tiles":[...],"full":N|null}: false when malformed (an index out of range).
    bool set_wants(const nlohmann::json& message);
    // {"t":"order","by":"name","descending":false,"filter":"..."}: false when malformed.
    bool set_order(const nlohmann::json& message);
    watch::screen_want want(std::size_t i) const { return wants_[i]; }

    // The next message of news, "" when nothing changed since the last one.
    std::string news(const std::vector<watch::menu_station>& stations, const watch::poller& polls,
                     const std::vector<control_facts>& control, watch::clock::time_point now);

    // A runs-or-whole message for one screen (also used by the tests).
    static nlohmann::json screen_message(std::size_t i, const watch::screen_copy& now_shown,
                                         const std::vector<std::uint8_t>* before);

private:
    struct sent_status {
        bool sent = false;
        watch::health state{};
        station::station_state shows;  // locked, a message: said in the state's words
        std::string mode, rtt, control;
    };
    struct sent_screen {
        std::uint64_t generation = 0;
        std::vector<std::uint8_t> bytes;
        std::uint8_t mode = 0xFF;
    };

    std::vector<watch::screen_want> wants_;
    std::vector<sent_status> statuses_;
    std::vector<sent_screen> screens_;
    std::optional<watch::list_order> order_;
    std::vector<std::size_t> sent_order_;
    bool order_sent_ = false;
};

// Base64 (libsodium's, the original variant with padding).
std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace web
