// Sorting and filtering the station list.
#include "watch/stations/station_table.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace watch {
namespace {

// ASCII only, whatever the locale: a UTF-8 byte is never folded.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Answering first, then waiting, silent, no route: the ones that need a look come together.
int state_rank(health h) {
    switch (h) {
        case health::answering: return 0;
        case health::waiting: return 1;
        case health::silent: return 2;
        case health::no_route: return 3;
    }
    return 4;
}

bool less_by(sort_column by, const menu_station& a, const station_status& sa, const menu_station& b,
             const station_status& sb) {
    switch (by) {
        case sort_column::name: return a.name < b.name;
        case sort_column::menu: return a.group < b.group;
        case sort_column::node: return a.address < b.address;
        case sort_column::state: return state_rank(sa.state) < state_rank(sb.state);
        case sort_column::mode: return sa.mode.value_or(0xFFFF) < sb.mode.value_or(0xFFFF);
        case sort_column::round_trip: {
            const double ra = sa.state == health::answering ? sa.round_trip_ms : 1e300;
            const double rb = sb.state == health::answering ? sb.round_trip_ms : 1e300;
            return ra < rb;
        }
        case sort_column::last_answer:
            // The most recent answer first; never answered last.
            return sa.last_answer > sb.last_answer;
    }
    return false;
}

}  // namespace

bool name_matches(std::string_view name, std::string_view filter) {
    if (filter.empty()) return true;
    if (filter.size() > name.size()) return false;
    for (std::size_t i = 0; i + filter.size() <= name.size(); ++i) {
        bool all = true;
        for (std::size_t k = 0; k < filter.size() && all; ++k) all = lower(name[i + k]) == lower(filter[k]);
        if (all) return true;
    }
    return false;
}

std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const poller& p,
                                          const list_order& order) {
    return ordered_stations(stations, [&p](std::size_t i) -> const station_status& { return p.status(i); }, order);
}

std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const status_lookup& status,
                                          const list_order& order) {
    std::vector<std::size_t> out;
    out.reserve(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const menu_station& s = stations[i];
        bool hit = name_matches(s.name, order.filter);
        for (const std::string& alias : s.aliases) hit = hit || name_matches(alias, order.filter);
        if (hit) out.push_back(i);
    }
    std::stable_sort(out.begin(), out.end(), [&](std::size_t x, std::size_t y) {
        const station_status &sx = status(x), &sy = status(y);
        const bool xy = less_by(order.by, stations[x], sx, stations[y], sy);
        const bool yx = less_by(order.by, stations[y], sy, stations[x], sx);
        if (xy == yx) return x < y;  // ties keep the walk's order, either way round
        return order.descending ? yx : xy;
    });
    return out;
}

}  // namespace watch
