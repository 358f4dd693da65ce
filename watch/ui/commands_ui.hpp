// The station commands in kestro-watch's tiles: M writes a message to the marked stations (the
// selected one when none is marked; Enter sends it, an empty one withdraws the message shown), L
// and U lock and unlock them, P switches them off, W wakes them; each after one confirmation
// that names how many. What each station did comes back as one line: all took it, or how many
// did and why the others did not.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/commands.hpp"
#include "watch/stations/hardware_book.hpp"
#include "watch/ui/terminal.hpp"

namespace watch {

class commands_ui {
public:
    commands_ui(poller& polls, const std::vector<menu_station>& stations);

    // Whether the next key is this one's (a message being written, a question asked).
    bool waiting_for_key() const { return writing_ || asked_; }
    // Takes the key when it is one of the commands' (or the answer to one); `say` gets what to
    // tell the user. `marked`: the marked stations; `selected`: the one the commands go to
    // when none is (stations.size(): none).
    bool overview_key(std::size_t selected, const std::set<std::size_t>& marked, const key& k, std::string& say);
    // The bottom line while a message is being written, else "".
    std::string prompt_line() const;
    // A note for the tile of station `i` ("message shown"), "" for none.
    std::string tile_note(std::size_t i) const;
    // Runs the commands given; what they came to since the last call, else "".
    std::string run(clock::time_point now);

private:
    struct batch {
        station_command what;
        std::vector<std::size_t> stations;
        std::vector<std::optional<command_result>> results;
    };

    std::vector<std::size_t> targets(std::size_t selected, const std::set<std::size_t>& marked) const;
    std::string who(const std::vector<std::size_t>& stations) const;
    bool ask(station_command c, std::vector<std::size_t> stations, std::string& say);
    void give(station_command c, const std::vector<std::size_t>& stations, const std::string& cp437);
    bool write_key(const key& k, std::string& say);
    std::string finished_batches();

    poller& polls_;
    const std::vector<menu_station>& stations_;
    station_hardware hardware_;
    command_sender sender_;
    bool writing_ = false;
    std::string text_;  // the message as typed, UTF-8, lines split by '\n'
    std::optional<station_command> asked_;
    std::vector<std::size_t> chosen_;
    std::vector<std::shared_ptr<batch>> batches_;
};

}  // namespace watch
