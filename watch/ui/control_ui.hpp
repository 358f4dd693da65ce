// The keys of control in kestro-watch. In the full view Ctrl+] takes control of the station and
// gives it back; while in control every other key goes to the station. In the overview, m marks
// tiles (a and A mark every tile shown or every station, c clears), Ctrl+] types into every
// marked one at once (each acknowledges its own keys; one that does not shows as behind), and R
// reboots the marked stations (the selected one when none is) after one confirmation that says
// how many.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "watch/stations/control.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/ui/terminal.hpp"

namespace watch {

inline constexpr std::string_view control_key = "C-]";
inline constexpr std::string_view control_key_words = "Ctrl+]";

class control_ui {
public:
    // `sessions`: this console has an identity, so that control can go inside sessions.
    control_ui(station_controls& controls, bool sessions, const std::vector<menu_station>& stations)
        : controls_(controls), sessions_(sessions), stations_(stations) {}

    // Each returns true when the key was taken; `say` gets a message for the user, if any.
    bool full_key(std::size_t station, const key& k, std::string& say);
    // `shown`: the stations the tiles show (the filter's), for a.
    bool overview_key(std::size_t selected, const std::vector<std::size_t>& shown, const key& k, std::string& say);
    const std::set<std::size_t>& marked() const { return marked_; }

    // Whether the full view's keys all go to the station.
    bool in_control(std::size_t station) const;
    // Whether a key typed into the station leaves its words as they were (in control, and not
    // behind: asking for control counts the keys that wait).
    bool typing_shows_nothing(std::size_t station) const;
    // The full view's status words ("" when control is off) and the keys the status line offers.
    std::string full_words(std::size_t station, clock::time_point now) const;
    std::string full_keys(std::size_t station) const;
    // A note for each tile (marked, in control, behind), "" for none.
    std::vector<std::string> tile_notes(clock::time_point now) const;
    // The overview's key line while typing into the marked stations, else "".
    std::string overview_words(clock::time_point now) const;
    bool typing_into_marked() const { return typing_all_; }
    // What a reply brought since the last call (a reboot's outcome), else "".
    std::string take_news();

private:
    void send(std::size_t station, const key& k);
    bool answer_reboot(const key& k, std::string& say);
    void ask_reboot(std::size_t selected, std::string& say);
    std::string need_key() const;

    station_controls& controls_;
    bool sessions_;
    const std::vector<menu_station>& stations_;
    std::set<std::size_t> marked_;
    bool typing_all_ = false;
    std::vector<std::size_t> pending_reboot_;  // waiting for y
    std::string news_;
};

}  // namespace watch
