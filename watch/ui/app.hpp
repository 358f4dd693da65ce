// kestro-watch's screens and keys: the overview of tiles, the list, the full view and the key
// help, the main loop that polls the stations, takes keys and redraws what changed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/key_file.hpp"
#include "station/ipx_client.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"
#include "watch/ui/terminal.hpp"

namespace watch {

struct app_settings {
    std::vector<menu_station> stations;
    poll_settings polling;
    std::filesystem::path save_dir = ".";
    std::optional<auth::key> key;  // requests signed; control and reboots possible
};

// Runs until the user leaves; the exit code.
int run_app(station::ipx_client& socket, terminal& screen, app_settings settings);

}  // namespace watch
