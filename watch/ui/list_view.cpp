// The list: a table of every station that passes the filter, in the order chosen, the
// selected row highlighted, the sort column marked in the heading. On a narrow terminal the
// columns that matter least give way (the menu, then the node), the column sorted by never.
#include <array>

#include "watch/ui/canvas.hpp"
#include "watch/stations/station_words.hpp"
#include "watch/ui/views.hpp"

namespace watch {
namespace {

struct column {
    std::string_view heading;
    int width;
};
// Name, group, node, state, mode, round trip, last answer.
constexpr std::array<column, 7> columns{{{"Name", 28}, {"Menu", 18}, {"Node", 13}, {"State", 13}, {"Mode", 5},
                                          {"Round trip", 11}, {"Last answer", 12}}};
// Which table column each sort column is.
constexpr std::array<int, sort_columns> sorted_column{0, 1, 2, 3, 4, 5, 6};
// The columns that give way on a narrow terminal, first to last.
constexpr std::array<std::size_t, 4> giving_way{1, 2, 6, 4};

using shown_columns = std::array<bool, columns.size()>;

shown_columns columns_for(int width, std::size_t sorted) {
    shown_columns shown;
    shown.fill(true);
    const auto needed = [&] {
        int w = -1;
        for (std::size_t k = 0; k < columns.size(); ++k) w += shown[k] ? columns[k].width + 1 : 0;
        return w;
    };
    for (std::size_t k : giving_way) {
        if (needed() <= width) break;
        if (k != sorted) shown[k] = false;
    }
    return shown;
}

std::array<std::string, 7> row_texts(const view_context& c, std::size_t i) {
    const menu_station& s = c.stations[i];
    const station_status& st = c.polls.status(i);
    return {s.name, s.group, station::node_text(s.address.node), state_words(st, c.now), mode_text(st), round_trip_text(st),
            last_answer_text(st, c.now)};
}

void draw_row(term::grid& g, int row, const std::array<std::string, 7>& texts, pen p, const station_status* st,
              const theme& t, const shown_columns& shown) {
    fill_row(g, row, 0, g.cols, p);
    int col = 0;
    for (std::size_t k = 0; k < columns.size() && col < g.cols; ++k) {
        if (!shown[k]) continue;
        pen q = p;
        if (st && k == 3 && p.bg == term::default_colour) q.fg = t.state_colour(st->state);
        put_text(g, row, col, texts[k], q, std::min(columns[k].width, g.cols - col));
        col += columns[k].width + 1;
    }
}

}  // namespace

int list_rows(const term::grid& g) { return std::max(0, g.rows - 3); }

void draw_list(term::grid& g, const view_context& c, const list_order& order, const std::vector<std::size_t>& shown,
               int selected, int first) {
    clear(g);
    std::array<std::string, 7> heading;
    for (std::size_t k = 0; k < columns.size(); ++k) heading[k] = std::string(columns[k].heading);
    const auto sorted = static_cast<std::size_t>(sorted_column[static_cast<int>(order.by)]);
    heading[sorted] += order.descending ? " ▼" : " ▲";
    const shown_columns in_sight = columns_for(g.cols, sorted);
    draw_row(g, 0, heading, {15, 4, true}, nullptr, c.colours, in_sight);
    const int rows = list_rows(g);
    for (int r = 0; r < rows && first + r < static_cast<int>(shown.size()); ++r) {
        const std::size_t i = shown[static_cast<std::size_t>(first + r)];
        const bool sel = first + r == selected;
        const bool marked = c.marked && c.marked->count(i);
        draw_row(g, 1 + r, row_texts(c, i), sel ? c.colours.selected : marked ? c.colours.marked : pen{},
                 &c.polls.status(i), c.colours, in_sight);
    }
    std::string filter_line = "Filter: " + order.filter + "▏  " + std::to_string(shown.size()) + " of " +
                              std::to_string(c.stations.size()) + " stations";
    if (order.state != state_filter::all) filter_line += " (" + std::string(state_filter_words(order.state)) + ")";
    put_text(g, g.rows - 2, 0, filter_line, {term::default_colour, term::default_colour, true});
    draw_key_line(g, c.message.empty() ? "type to filter by name" : c.message,
                  {"←→ sort", "^R reverse", "^F state", "Enter view", "Tab tiles", "Esc back", "? keys"}, c.colours.bar);
}

}  // namespace watch
