// The order both overviews show: sorted by each column, ties kept in the menus' order either
// way round, the filter by name (and alias) without regard to ASCII case and by state, and the
// runs of each menu under their headings.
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
    std::string group = "lab";
};

class StationTable : public ::testing::Test {
protected:
    void set(const std::vector<row>& rows) {
        stations.clear();
        statuses.clear();
        for (const row& r : rows) {
            stations.push_back({r.name, r.group, {}, r.aliases, {}});
            station_status st;
            st.state = r.state;
            st.round_trip_ms = r.round_trip_ms;
            if (r.answered_ago_s >= 0) st.last_answer = now - std::chrono::seconds(r.answered_ago_s);
            statuses.push_back(st);
        }
    }
    std::vector<std::string> names(const list_order& order, const station_flags& flags = {}) const {
        std::vector<std::string> out;
        const auto lookup = [this](std::size_t i) -> const station_status& { return statuses[i]; };
        for (std::size_t i : ordered_stations(stations, lookup, order, flags)) out.push_back(stations[i].name);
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

TEST(StationNames, CompareAsPeopleSortThem) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"alpha", "Zeta", -1},  // case ignored: not ASCII's uppercase first
        {"Zeta", "alpha", 1},
        {"ALPHA", "alpha", 0},  // a tie: the menus' order decides
        {"alp", "Alpha", -1},   // a prefix first
        {"PC2", "pc10", -1},    // numbers by value
        {"PC10", "PC9", 1},
        {"PC007", "PC7", 0},
        {"PC7a", "PC07b", -1},
        {"room 2 pc 10", "Room 2 PC 9", 1},
        {"PC99999999999999999999", "PC100000000000000000000", -1},  // longer than any integer
        {"Ézé", "zeta", 1},     // UTF-8 bytes after ASCII letters, unfolded
        {"a_b", "a-b", 1},
        {"", "a", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_names(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST_F(StationTable, SortsNamesAsPeopleDoWithTiesInMenuOrderEitherWayRound) {
    set({{"pc10", health::answering},
         {"Zeta", health::answering},
         {"PC2", health::answering},
         {"alpha", health::answering},
         {"ALPHA", health::answering},
         {"zebra", health::answering, 0, -1, {"pc-zoo"}}});
    EXPECT_EQ(names({sort_column::name, false, ""}),
              (std::vector<std::string>{"alpha", "ALPHA", "PC2", "pc10", "zebra", "Zeta"}));
    EXPECT_EQ(names({sort_column::name, true, ""}),
              (std::vector<std::string>{"Zeta", "zebra", "pc10", "PC2", "alpha", "ALPHA"}));
    // The filter folds case as the sort does: what it keeps stays in the same order.
    EXPECT_EQ(names({sort_column::name, false, "Pc"}), (std::vector<std::string>{"PC2", "pc10", "zebra"}));
    EXPECT_EQ(names({sort_column::name, false, "ALP"}), (std::vector<std::string>{"alpha", "ALPHA"}));
}

TEST_F(StationTable, FiltersByStateAndByWhatTheFrontEndKnows) {
    set({{"gone", health::no_route},
         {"quiet", health::silent},
         {"up 1", health::answering},
         {"new", health::waiting},
         {"up 2", health::answering}});
    const station_flags flags{[](std::size_t i) { return i == 4; }, [](std::size_t i) { return i == 0 || i == 1; }};
    struct Case {
        state_filter f;
        std::vector<std::string> shown;
    } cases[] = {
        {state_filter::all, {"gone", "quiet", "up 1", "new", "up 2"}},
        {state_filter::answering, {"up 1", "up 2"}},
        {state_filter::silent, {"quiet"}},
        {state_filter::no_route, {"gone"}},
        {state_filter::in_control, {"up 2"}},
        {state_filter::marked, {"gone", "quiet"}},
    };
    for (const Case& c : cases) {
        list_order o{sort_column::menu, false, "", state_filter::all};
        o.state = c.f;
        EXPECT_EQ(names(o, flags), c.shown) << state_filter_words(c.f);
    }
    // By state and by name at once; without flags nobody is in control.
    list_order both{sort_column::name, false, "UP"};
    both.state = state_filter::answering;
    EXPECT_EQ(names(both), (std::vector<std::string>{"up 1", "up 2"}));
    both.state = state_filter::in_control;
    EXPECT_TRUE(names(both).empty());
}

TEST_F(StationTable, SortedByMenuTheMenusKeepTheTreesOrderUnderAHeadingEach) {
    set({{"desk", health::answering, 0, -1, {}, "Main"},
         {"lab 1", health::answering, 0, -1, {}, "The lab"},
         {"kiosk", health::silent, 0, -1, {}, "Main"},
         {"lab 2", health::answering, 0, -1, {}, "The lab"},
         {"annex", health::answering, 0, -1, {}, "Annex"}});
    const list_order by_menu{sort_column::menu, false, "", state_filter::all};
    EXPECT_EQ(names(by_menu), (std::vector<std::string>{"desk", "kiosk", "lab 1", "lab 2", "annex"}));
    const auto lookup = [this](std::size_t i) -> const station_status& { return statuses[i]; };
    const std::vector<std::size_t> shown = ordered_stations(stations, lookup, by_menu);
    const std::vector<group_run> runs = menu_runs(stations, shown, by_menu);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].group, "Main");
    EXPECT_EQ(runs[1].group, "The lab");
    EXPECT_EQ(runs[1].first, 2u);
    EXPECT_EQ(runs[2].first, 4u);
    // Any other order mixes the menus: no headings.
    EXPECT_TRUE(menu_runs(stations, shown, {sort_column::name, false, "", state_filter::all}).empty());
    EXPECT_EQ(names({sort_column::menu, true, ""}), (std::vector<std::string>{"annex", "lab 1", "lab 2", "desk", "kiosk"}));
}

}  // namespace
