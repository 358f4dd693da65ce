// What kestro-watch remembers between runs of the choices made while it runs: the order (sort
// and reverse), the zoom, the kind of thumbnail and the state filter. They live in a state
// file of their own ($XDG_STATE_HOME/kestro/watch.state, else ~/.local/state/kestro/), never
// in the configuration file, which is the user's and is never written. A choice given on the
// command line or in the configuration file wins for that run; the remembered one stays for
// the runs after, unless it is changed while running.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "watch/stations/station_table.hpp"
#include "watch/ui/options.hpp"

namespace watch {

struct choices {
    std::optional<sort_column> sort;
    std::optional<bool> reverse;
    std::optional<int> zoom;
    std::optional<thumbnail_choice> thumbnails;
    std::optional<state_filter> state;
    bool operator==(const choices&) const = default;
};

// The state file; empty when neither XDG_STATE_HOME nor HOME is set.
std::filesystem::path default_state_file();

// The choices the file holds. A missing file holds none; an unreadable or damaged one none
// either, with `problem` saying so in one line.
choices read_choices(const std::filesystem::path& file, std::string& problem);
// The file's text for `c` (only the choices it has).
std::string choices_text(const choices& c);
// Writes the file whole (its folder made first, owner-only), replacing it at once.
bool write_choices(const std::filesystem::path& file, const choices& c, std::string& error);

// What a run starts with: each choice as the options give it when they were given (command
// line or configuration file), else as remembered, else the options' default. All are set. A
// remembered filter by marks or by control starts as every state: those were the last run's.
choices starting_choices(const options& o, const choices& remembered);
// What to remember: what was remembered, with the choices changed since the start as they are now.
choices to_remember(const choices& remembered, const choices& at_start, const choices& now);

}  // namespace watch
