// The hardware addresses of the stations, remembered from their status replies so that a
// station can be woken while it is switched off (and so cannot say it): one line per station,
// "NETWORK:NODE MAC", in hardware_addresses in the configuration folder (beside the known
// stations), the last line for a station the one that counts. A menu item's mac= goes first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/address.hpp"
#include "station/commands.hpp"

namespace watch {

class hardware_book {
public:
    // The file in the configuration folder ($XDG_CONFIG_HOME/kestro, else ~/.config/kestro).
    static std::string default_path();
    // What the file holds (nothing yet when it does not exist; lines of another form skipped).
    static hardware_book load(const std::string& path);

    std::optional<station::hardware_address> find(const station::address& a) const;
    // Records what a station reported, when it is news (a line added to the file); false, with
    // the reason, when the file cannot be written.
    bool remember(const station::address& a, const station::hardware_address& h, std::string& error);

private:
    static std::string key_of(const station::address& a);
    std::string path_;
    std::map<std::string, station::hardware_address> book_;
};

class poller;
struct menu_station;

// The mac= of each station's menu item, in the stations' order.
std::vector<std::optional<station::hardware_address>> menu_hardware(const std::vector<menu_station>& stations);

// The hardware addresses of a poller's stations, for waking them: a menu item's mac= first,
// then what the station reported (kept in the book, for when it is switched off and cannot
// say), then what the book holds from before.
class station_hardware {
public:
    station_hardware(const poller& polls, std::vector<std::optional<station::hardware_address>> from_menus,
                     std::string book_path = hardware_book::default_path());
    std::optional<station::hardware_address> of(std::size_t i) const;
    // Keeps what stations reported since the last call (cheap when nothing changed).
    void note();

private:
    const poller& polls_;
    std::vector<std::optional<station::hardware_address>> menus_, kept_;
    hardware_book book_;
    std::uint64_t seen_version_ = ~0ull;
};

}  // namespace watch
