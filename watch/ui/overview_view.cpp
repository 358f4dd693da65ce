// The overview: a tile for each station on screen, with its name, state, mode and round trip
// over a thumbnail of its screen, the selected tile's name highlighted.
#include <algorithm>

#include "watch/ui/canvas.hpp"
#include "watch/menu_tree/menu_text.hpp"
#include "watch/stations/station_words.hpp"
#include "watch/ui/views.hpp"

namespace watch {
namespace {

// Names in the terminal's own colour: readable on dark and light backgrounds alike.
constexpr pen name_pen{term::default_colour, term::default_colour}, selected_pen{0, 11}, dim_pen{8, term::default_colour};

void draw_tile(term::grid& g, const view_context& c, const tile_layout& l, int index, bool selected,
               thumbnail_painter& thumbnails, std::vector<picture>& pictures) {
    const auto i = static_cast<std::size_t>(index);
    const cell_position at = tile_origin(l, index);
    const station_status& st = c.polls.status(i);
    const pen head = selected ? selected_pen : name_pen;
    fill_row(g, at.row, at.col, l.width, head);
    const int name_end = at.col + put_text(g, at.row, at.col, c.stations[i].name, head, l.width);
    if (c.tile_notes && i < c.tile_notes->size() && !(*c.tile_notes)[i].empty()) {
        const bool control = note_is_control((*c.tile_notes)[i]);
        const pen note = control    ? pen{control_foreground, control_background}
                         : selected ? pen{0, 11}
                                    : pen{11, term::default_colour};
        put_text(g, at.row, name_end, " " + (*c.tile_notes)[i], note, at.col + l.width - name_end);
    }

    const std::string state = state_words(st, c.now);
    int col = at.col + put_text(g, at.row + 1, at.col, state, {state_colour(st), term::default_colour}, l.width);
    const std::string details = "  " + mode_text(st) + "  " + round_trip_text(st);
    if (st.state != health::no_route) put_text(g, at.row + 1, col, details, dim_pen, at.col + l.width - col);

    const int top = at.row + 2;
    if (st.screen.valid) {
        thumbnails.draw(i, st.screen, g, top, at.col, l.thumb_rows, l.width, pictures);
    } else {
        const std::string_view why = st.state == health::no_route ? "" : st.mode && !station::page_for(*st.mode) ? "(mode not viewable)"
                                                                                                          : "";
        put_text(g, top, at.col, why, dim_pen, l.width);
    }
}

}  // namespace

void draw_overview(term::grid& g, const view_context& c, const tile_layout& l, int selected,
                   thumbnail_painter& thumbnails, thumbnail_kind kind, std::vector<picture>& pictures) {
    clear(g);
    if (l.too_small) {
        put_text(g, 0, 0, "Terminal too small", {15, 4});
        return;
    }
    const int count = static_cast<int>(c.stations.size());
    const int first = l.first_row * l.columns, last = std::min(count, first + l.per_page());
    for (int i = first; i < last; ++i) draw_tile(g, c, l, i, i == selected, thumbnails, pictures);

    std::size_t answering = 0, silent = 0, unroutable = 0;
    for (std::size_t i = 0; i < c.stations.size(); ++i) {
        const health h = c.polls.status(i).state;
        answering += h == health::answering;
        silent += h == health::silent;
        unroutable += h == health::no_route;
    }
    // The selected station's menu first: tiles come grouped by the menu they are in.
    const std::string group =
        selected >= 0 && selected < count ? c.stations[static_cast<std::size_t>(selected)].group + ": " : "";
    const std::string counts = c.message.empty()
                                   ? group + std::to_string(count) + (count == 1 ? " station, " : " stations, ") + std::to_string(answering) + " answering, " +
                                         std::to_string(silent) + " silent, " + std::to_string(unroutable) + " no route"
                                   : c.message;
    draw_key_line(g, counts,
                  kind == thumbnail_kind::picture ? "Enter view  t text  l list  ? keys  q quit"
                                                  : "Enter view  t picture  l list  ? keys  q quit",
                  c.in_control);
}

bool note_is_control(const std::string& note) {
    for (const char* mark : {"in control", "BEHIND", "NOT ANSWERING", "asking for control"})
        if (note.find(mark) != std::string::npos) return true;
    return false;
}

void draw_key_line(term::grid& g, std::string_view left, std::string_view keys, bool in_control) {
    const int row = g.rows - 1;
    if (row < 0) return;
    const pen bar = in_control ? pen{control_foreground, control_background} : pen{0, 7};
    fill_row(g, row, 0, g.cols, bar);
    const int room = g.cols - static_cast<int>(text_columns(keys)) - 1;
    put_text(g, row, 0, left, bar, std::max(0, std::min(room, g.cols)));
    if (room > 0) put_text(g, row, room + 1, keys, bar);
}

}  // namespace watch
