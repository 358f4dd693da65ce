// The hardware addresses of the stations, remembered from their status replies so that a
// station can be woken while it is switched off (and so cannot say it): one line per station,
// "NETWORK:NODE MAC", in hardware_addresses in the configuration folder (beside the known
// stations), the last line for a station the one that counts. A menu item's mac= goes first.
#pragma once

#include <map>
#include <optional>
#include <string>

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

}  // namespace watch
