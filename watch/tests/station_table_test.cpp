// The list's order: sorted by each column, ties kept in the menus' order either way round, and
// the filter by name (and alias) without regard to ASCII case.
#include "watch/stations/station_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace watch;

struct row {
    std::string name;
    health state;
    double round_trip_ms = 0;
    int answered_ago_s = -1;  // -1: never
    std::vector<std::string> aliases = {};
};

class StationTable : public ::testing::Test {
protected:
    void set(const std::vector<row>& rows) {
        stations.clear();
        statuses.clear();
        for (const row& r : rows) {
            stations.push_back({r.name, "lab", {}, r.aliases});
            station_status st;
            st.state = r.state;
            st.round_trip_ms = r.round_trip_ms;
            if (r.answered_ago_s >= 0) st.last_answer = now - std::chrono::seconds(r.answered_ago_s);
            statuses.push_back(st);
        }
    }
    std::vector<std::string> names(const list_order& order) const {
        std::vector<std::string> out;
        const auto lookup = [this](std::size_t i) -> const station_status& { return statuses[i]; };
        for (std::size_t i : ordered_stations(stations, lookup, order)) out.push_back(stations[i].name);
        return out;
    }

    clock::time_point now = clock::now();
    std::vector<menu_station> stations;
    std::vector<station_status> statuses;
};

TEST_F(StationTable, SortsByStateWithTheOnesThatNeedALookTogetherAndTiesInMenuOrder) {
    set({{"gone", health::no_route},
         {"quiet 1", health::silent},
         {"up 1", health::answering},
         {"new", health::waiting},
         {"quiet 2", health::silent},
         {"up 2", health::answering}});
    EXPECT_EQ(names({sort_column::state, false, ""}),
              (std::vector<std::string>{"up 1", "up 2", "new", "quiet 1", "quiet 2", "gone"}));
    // Reversed: the groups turn round, the stations within each keep the menus' order.
    EXPECT_EQ(names({sort_column::state, true, ""}),
              (std::vector<std::string>{"gone", "quiet 1", "quiet 2", "new", "up 1", "up 2"}));
}

TEST_F(StationTable, SortsByRoundTripAndLastAnswerWithTheUnknownLast) {
    set({{"slow", health::answering, 40, 1},
         {"silent now", health::silent, 1, 30},
         {"fast", health::answering, 2, 0},
         {"never", health::waiting, 0, -1}});
    // A round trip counts only while the station answers.
    EXPECT_EQ(names({sort_column::round_trip, false, ""}),
              (std::vector<std::string>{"fast", "slow", "silent now", "never"}));
    EXPECT_EQ(names({sort_column::last_answer, false, ""}),
              (std::vector<std::string>{"fast", "slow", "silent now", "never"}));
}

TEST_F(StationTable, FiltersByNameAndAliasIgnoringAsciiCase) {
    set({{"Zeta", health::answering},
         {"alpha", health::answering, 0, -1, {"Front ZEBRA"}},
         {"Ézé", health::answering},
         {"Mid point", health::answering}});
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {"Zeta", "alpha", "Ézé", "Mid point"}},
        {"ZE", {"Zeta", "alpha"}},  // alpha through its alias
        {"zeb", {"alpha"}},
        {"D P", {"Mid point"}},
        {"é", {"Ézé"}},
        {"É", {"Ézé"}},  // the same bytes
        {"ZÉ", {}},      // UTF-8 letters are not folded: "zé" is not "ZÉ"
        {"Mid point and more", {}},
    };
    // All answering: sorted by state, the stations keep the menus' order.
    for (const Case& c : cases) EXPECT_EQ(names({sort_column::state, false, c.filter}), c.shown) << c.filter;
}

}  // namespace
