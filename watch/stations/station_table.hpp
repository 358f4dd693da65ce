// The stations kestro-watch watches: who they are (name, group, address, aliases) beside what
// the poller knows of them, and the order both overviews show them in: sorted by a column,
// filtered by name and by state, and cut into runs under a heading for each menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"

namespace watch {

enum class sort_column { name, menu, node, state, mode, round_trip, last_answer };
inline constexpr int sort_columns = 7;

// Which stations pass by their state; in_control and marked are the front end's to say.
enum class state_filter { all, answering, silent, no_route, in_control, marked };
inline constexpr int state_filters = 6;
// "every state", "silent", "in control"...
std::string_view state_filter_words(state_filter f);

struct list_order {
    sort_column by = sort_column::name;  // menu: the menus in the tree's order
    bool descending = false;
    std::string filter;  // UTF-8; matches names (and aliases) without regard to ASCII case
    state_filter state = state_filter::all;
};

// What the front end knows of each station beside the poller: whether it is in control, marked.
struct station_flags {
    std::function<bool(std::size_t)> in_control, marked;
};

// Whether `name` contains `filter`, ignoring ASCII case.
bool name_matches(std::string_view name, std::string_view filter);
// The order of names in the list, as people sort them: ASCII case ignored as the filter ignores
// it ("alpha" before "Zeta"), and a run of digits read as its number ("PC2" before "PC10");
// negative, zero or positive. Names that differ only in case, or in leading zeros, compare
// equal, and keep the menus' order.
int compare_names(std::string_view a, std::string_view b);

// The indices of the stations that pass the filter, in the order asked; `status(i)` is what is
// known of station i. Ties keep the order of `stations`, whichever way the list is sorted.
using status_lookup = std::function<const station_status&(std::size_t)>;
std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const status_lookup& status,
                                          const list_order& order, const station_flags& flags = {});
// The same with what the poller knows.
std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const poller& p,
                                          const list_order& order, const station_flags& flags = {});

// Whether the order keeps each menu's stations together, so that a heading can stand before
// each run (sorted by menu).
bool grouped_by_menu(const list_order& order);
// The runs of one menu in `shown`: where each starts and its menu. Empty unless grouped.
struct group_run {
    std::size_t first = 0;  // index into shown
    std::string group;
};
std::vector<group_run> menu_runs(const std::vector<menu_station>& stations, const std::vector<std::size_t>& shown,
                                 const list_order& order);

}  // namespace watch
