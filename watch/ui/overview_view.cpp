// The overview: a tile for each station shown, with its name, state, mode and round trip over a
// thumbnail of its screen; a heading over each menu's tiles; the selected tile's name row
// highlighted, marked tiles in a colour of their own with a ■ before the name.
#include <algorithm>

#include "watch/menu_tree/menu_text.hpp"
#include "watch/stations/station_words.hpp"
#include "watch/ui/canvas.hpp"
#include "watch/ui/views.hpp"

namespace watch {
namespace {

constexpr std::string_view mark_sign = "■ ";

void draw_tile(term::grid& g, const view_context& c, const tile_layout& l, const tile_layout::placed_tile& at,
               std::size_t i, bool selected, thumbnail_painter& thumbnails, std::vector<picture>& pictures) {
    const theme& t = c.colours;
    const station_status& st = c.polls.status(i);
    const bool marked = c.marked && c.marked->count(i);
    const pen head = selected ? (marked ? t.marked_selected : t.selected) : marked ? t.marked : pen{};
    fill_row(g, at.row, at.col, l.width, head);
    int col = at.col;
    if (marked) col += put_text(g, at.row, col, mark_sign, head, l.width);
    col += put_text(g, at.row, col, c.stations[i].name, head, at.col + l.width - col);
    if (c.tile_notes && i < c.tile_notes->size() && !(*c.tile_notes)[i].empty()) {
        const pen note = note_is_control((*c.tile_notes)[i]) ? pen{control_foreground, control_background}
                         : selected || marked                   ? head
                                                                : t.note;
        put_text(g, at.row, col, " " + (*c.tile_notes)[i], note, at.col + l.width - col);
    }

    const std::string state = state_words(st, c.now);
    col = at.col + put_text(g, at.row + 1, at.col, state, {t.state_colour(st.state), term::default_colour}, l.width);
    const std::string details = "  " + mode_text(st) + "  " + round_trip_text(st);
    if (st.state != health::no_route) put_text(g, at.row + 1, col, details, t.dim, at.col + l.width - col);

    const int top = at.row + 2;
    if (st.screen.valid) {
        thumbnails.draw(i, st.screen, g, top, at.col, l.thumb_rows, l.width, pictures);
    } else if (st.state != health::no_route && st.mode && !station::page_for(*st.mode)) {
        put_text(g, top, at.col, "(mode not viewable)", t.dim, l.width);
    }
}

}  // namespace

void draw_overview(term::grid& g, const view_context& c, const overview_frame& f, thumbnail_painter& thumbnails,
                   std::vector<picture>& pictures) {
    clear(g);
    const tile_layout& l = f.layout;
    if (l.too_small) {
        put_text(g, 0, 0, "Terminal too small", {15, 4});
        return;
    }
    for (const tile_layout::heading& h : l.headings) {
        fill_row(g, h.row, 0, g.cols, c.colours.heading);
        put_text(g, h.row, 0, h.text, c.colours.heading);
    }
    for (const tile_layout::placed_tile& t : l.tiles) {
        const std::size_t i = f.shown[static_cast<std::size_t>(t.index)];
        draw_tile(g, c, l, t, i, t.index == f.selected, thumbnails, pictures);
    }
    if (f.shown.empty()) put_text(g, 0, 0, "No station passes the filter (f: every state, / and Escape: every name)", {});
    draw_key_line(g, c.message.empty() ? f.summary : c.message, f.keys, c.in_control ? c.colours.control_bar : c.colours.bar);
}

std::string overview_summary(const view_context& c, const std::vector<std::size_t>& shown, const tile_layout& l,
                             const list_order& order, std::size_t selected_station) {
    std::size_t answering = 0, silent = 0;
    for (std::size_t i = 0; i < c.stations.size(); ++i) {
        const health h = c.polls.status(i).state;
        answering += h == health::answering;
        silent += h == health::silent;
    }
    std::string s;
    if (c.marked && !c.marked->empty()) s += std::to_string(c.marked->size()) + " marked  ";
    // Which tiles of how many: "13-24 of 32", with the filter that chose them.
    if (!shown.empty() && (l.first_shown() > 0 || l.last_shown() + 1 < static_cast<int>(shown.size()) ||
                           shown.size() < c.stations.size())) {
        s += std::to_string(l.first_shown() + 1) + "-" + std::to_string(l.last_shown() + 1) + " of " +
             std::to_string(shown.size());
    } else if (shown.empty()) {
        s += "none of " + std::to_string(c.stations.size());
    }
    if (order.state != state_filter::all || !order.filter.empty()) {
        s += " (";
        if (order.state != state_filter::all) s += state_filter_words(order.state);
        if (order.state != state_filter::all && !order.filter.empty()) s += ", ";
        if (!order.filter.empty()) s += "\"" + order.filter + "\"";
        s += ")";
    }
    if (!s.empty() && s.back() != ' ') s += "  ";
    // The selected station's menu first, then the counts of the whole room.
    if (selected_station < c.stations.size()) s += c.stations[selected_station].group + ": ";
    const std::size_t count = c.stations.size();
    s += std::to_string(count) + (count == 1 ? " station, " : " stations, ") + std::to_string(answering) + " answering";
    if (silent) s += ", " + std::to_string(silent) + " silent";
    return s;
}

bool note_is_control(const std::string& note) {
    for (const char* mark : {"in control", "BEHIND", "NOT ANSWERING", "asking for control"})
        if (note.find(mark) != std::string::npos) return true;
    return false;
}

}  // namespace watch
