// kestro-watch's command line and its configuration file: which stations (menu files, or
// --scan with its --ports), how often they are asked (--interval), what the tiles show and in
// which order, the colours, the mouse, the bell and the log of state changes, where pictures
// and recordings go. Every setting of the file ($XDG_CONFIG_HOME/kestro/watch.conf, else
// ~/.config/kestro/watch.conf, or --config FILE) is an option of the same name; the command
// line wins over the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "station/scan.hpp"
#include "watch/stations/station_table.hpp"

namespace watch {

inline constexpr double default_interval_s = 1.0;
inline constexpr double shortest_interval_s = 0.05, longest_interval_s = 3600;

// auto: pictures where the terminal draws sixel; elsewhere text screens as a crop in real
// characters and graphics screens as pictures in symbols.
enum class thumbnail_choice { automatic, picture, text };
// auto: as the terminal's background answers, else dark.
enum class theme_choice { automatic, dark, light };

struct options {
    bool scan = false;
    station::scan_targets scan_targets;  // --ports: the loopback ports a direct scan asks
    double interval_s = default_interval_s;
    std::filesystem::path save_dir = ".";
    std::vector<std::string> menus;  // none: kstmenu1.men
    std::optional<std::string> identity_file;  // --identity: sessions with this key pair
    bool new_identity = false;            // --new-identity: write this console's key pair and end
    thumbnail_choice thumbnails = thumbnail_choice::automatic;
    theme_choice theme = theme_choice::automatic;
    sort_column sort = sort_column::menu;  // the tiles' order; the list starts with it too
    bool reverse = false;
    bool mouse = true;
    bool bell = false;                          // ring when a station goes silent
    std::optional<std::filesystem::path> log;   // state changes with times, appended
    int zoom = 0;                               // tiles larger (+) or smaller (-) than fill the terminal
    // Which of the choices the keys also make were given (command line or configuration file):
    // those win over the ones remembered from the runs before.
    struct {
        bool sort = false, reverse = false, zoom = false, thumbnails = false;
    } given;
    // --send COMMAND [TEXT] STATION...: one command to stations, no full screen; the menus the
    // stations' names come from (--menu, default kstmenu1.men), a lock's --notice.
    std::optional<std::string> send;
    std::vector<std::string> send_arguments;  // [TEXT] STATION...
    std::vector<std::string> send_menus;
    std::optional<std::string> notice;
};

// The configuration file read when --config names none.
std::filesystem::path default_config_file();

// Parses the command line (and the configuration file); the exit code when the program is to
// end at once (--help, --version, or a bad setting reported on standard error), nothing when
// `out` is ready.
std::optional<int> parse_options(int argc, const char* const* argv, options& out);

// The words of the sort columns as the options take them ("round-trip").
std::string_view sort_word(sort_column c);

}  // namespace watch
