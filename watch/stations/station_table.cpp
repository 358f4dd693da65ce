// Sorting and filtering the station list.
#include "watch/stations/station_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <unordered_map>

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

// The place of each menu in the walk: where its first station was met.
using menu_ranks = std::unordered_map<std::string, std::size_t>;
menu_ranks ranks_of(const std::vector<menu_station>& stations) {
    menu_ranks r;
    for (std::size_t i = 0; i < stations.size(); ++i) r.emplace(stations[i].group, i);
    return r;
}

bool less_by(sort_column by, const menu_ranks& ranks, const menu_station& a, const station_status& sa,
             const menu_station& b, const station_status& sb) {
    switch (by) {
        case sort_column::name: return compare_names(a.name, b.name) < 0;
        case sort_column::menu: return ranks.at(a.group) < ranks.at(b.group);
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

bool passes_state(state_filter f, const station_status& st, const station_flags& flags, std::size_t i) {
    switch (f) {
        case state_filter::all: return true;
        case state_filter::answering: return st.state == health::answering;
        case state_filter::silent: return st.state == health::silent;
        case state_filter::no_route: return st.state == health::no_route;
        case state_filter::in_control: return flags.in_control && flags.in_control(i);
        case state_filter::marked: return flags.marked && flags.marked(i);
    }
    return true;
}

bool passes_name(const menu_station& s, std::string_view filter) {
    bool hit = name_matches(s.name, filter);
    for (const std::string& alias : s.aliases) hit = hit || name_matches(alias, filter);
    return hit;
}

}  // namespace

std::string_view state_filter_words(state_filter f) {
    constexpr std::array<std::string_view, state_filters> words{"every state", "answering", "silent",
                                                                "no route",    "in control", "marked"};
    return words[static_cast<std::size_t>(f)];
}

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

int compare_names(std::string_view a, std::string_view b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Numbers of any length: past leading zeros, the longer run is the larger number,
            // and runs of one length compare digit by digit.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            if (const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const auto x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const poller& p,
                                          const list_order& order, const station_flags& flags) {
    return ordered_stations(stations, [&p](std::size_t i) -> const station_status& { return p.status(i); }, order,
                            flags);
}

std::vector<std::size_t> ordered_stations(const std::vector<menu_station>& stations, const status_lookup& status,
                                          const list_order& order, const station_flags& flags) {
    std::vector<std::size_t> out;
    out.reserve(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (passes_name(stations[i], order.filter) && passes_state(order.state, status(i), flags, i)) out.push_back(i);
    }
    const menu_ranks ranks = order.by == sort_column::menu ? ranks_of(stations) : menu_ranks{};
    std::stable_sort(out.begin(), out.end(), [&](std::size_t x, std::size_t y) {
        const station_status &sx = status(x), &sy = status(y);
        const bool xy = less_by(order.by, ranks, stations[x], sx, stations[y], sy);
        const bool yx = less_by(order.by, ranks, stations[y], sy, stations[x], sx);
        if (xy == yx) return x < y;  // ties keep the walk's order, either way round
        return order.descending ? yx : xy;
    });
    return out;
}

bool grouped_by_menu(const list_order& order) { return order.by == sort_column::menu; }

std::vector<group_run> menu_runs(const std::vector<menu_station>& stations, const std::vector<std::size_t>& shown,
                                 const list_order& order) {
    std::vector<group_run> runs;
    if (!grouped_by_menu(order)) return runs;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const std::string& g = stations[shown[k]].group;
        if (runs.empty() || runs.back().group != g) runs.push_back({k, g});
    }
    return runs;
}

}  // namespace watch
