// The stations kestro-watch watches: who they are (name, group, address, aliases) beside what
// the poller knows of them, and the list view's order: sorted by a column, filtered by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"

namespace watch {

enum class sort_column { name, menu, node, state, mode, round_trip, last_answer };
inline constexpr int sort_columns = 7;

struct list_order {
    sort_column by = sort_column::name;
    bool descending = false;
    std::string filter;  // UTF-8; matches names (and aliases) without regard to ASCII case
};

// Whether `name` contains `filter`, ignoring ASCII case.
bool name_matches(std::string_view name, std::string_view filter);

// The indices of the stations that pass the filter, in the order asked; `status(i)` is what is
// known of station i. Ties keep the order of `stations`, whichever way the list is sorted.
using status_lookup = std::function<const station_status&(std::size_t)>;
std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const status_lookup& status,
                                          const list_order& order);
// The same with what the poller knows.
std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const poller& p,
                                          const list_order& order);

}  // namespace watch
