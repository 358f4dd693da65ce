// /metrics in Prometheus's text exposition format (version 0.0.4): for each station its state
// (kestro_station_up, and kestro_station_state with one series per state), round trip, video
// mode, whether it is in control and when it last answered, labelled with its name, its menu
// and its address; then the poller's own counters and the server's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"

namespace web {

inline constexpr std::string_view metrics_content_type = "text/plain; version=0.0.4; charset=utf-8";

struct server_figures {
    std::size_t browsers = 0;
    std::uint64_t bytes_sent = 0;
};

// A label value with backslash, double quote and line end escaped as the format asks.
std::string label_value(std::string_view text);

std::string metrics_text(const std::vector<watch::menu_station>& stations, const watch::poller& polls,
                         const std::function<bool(std::size_t)>& in_control, const server_figures& server,
                         watch::clock::time_point now);

}  // namespace web
