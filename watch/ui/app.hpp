// kestro-watch's screens and keys: the overview of tiles, the list, the full view and the key
// help, the main loop that polls the stations, takes keys and redraws what changed.
#pragma once

#include "auth/key_lists.hpp"
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/ipx_client.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"
#include "watch/stations/state_changes.hpp"
#include "watch/stations/station_table.hpp"
#include "watch/ui/options.hpp"
#include "watch/ui/remembered_choices.hpp"
#include "watch/ui/terminal.hpp"

namespace watch {

struct app_settings {
    std::vector<menu_station> stations;
    poll_settings polling;
    std::filesystem::path save_dir = ".";
    thumbnail_choice thumbnails = thumbnail_choice::automatic;
    theme_choice theme = theme_choice::automatic;
    list_order order{sort_column::menu, false, {}, state_filter::all};
    int zoom = 0;
    bool bell = false;
    std::unique_ptr<state_log> log;  // state changes written here
    std::string start_message;       // on the bottom line at first (menus that could not be read)
    // Where the choices made while running are remembered (none: they are not), and what it
    // held at the start.
    std::filesystem::path state_file;
    choices remembered;
    // This console's identity: stations that take it are asked inside secure sessions, and
    // controlled only so; their keys are checked against (and new ones added to) `known`.
    std::optional<noise::key_pair> identity;
    std::shared_ptr<auth::known_stations> known;
};

// Runs until the user leaves; the exit code.
int run_app(station::ipx_client& socket, terminal& screen, app_settings settings);

}  // namespace watch
