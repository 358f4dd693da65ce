// Tile geometry: the size chosen, the lines of headings and tiles, the part on screen.
#include "watch/ui/tile_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace watch {
namespace {

// A thumbnail's rows for its width: a PC screen is 4:3 and a cell about twice as high as wide.
int aspect_rows(int width) { return std::max(smallest_thumbnail_rows, static_cast<int>(std::lround(width * 0.33))); }

struct line {
    bool heading = false;
    std::string text;
    int first = 0, count = 0;  // tiles of a row
};

std::vector<line> lines_for(const std::vector<tile_run>& runs, int columns) {
    std::vector<line> lines;
    int index = 0;
    for (const tile_run& r : runs) {
        if (!r.heading.empty()) lines.push_back({true, r.heading, index, 0});
        for (int k = 0; k < r.count; k += columns) lines.push_back({false, {}, index + k, std::min(columns, r.count - k)});
        index += r.count;
    }
    return lines;
}

struct size_choice {
    int columns = 0, width = 0, thumb_rows = 0;
    bool all_fit = false;  // the thumbnails already fill the terminal
};

int width_for(int columns, int term_cols) { return (term_cols + 1) / columns - 1; }

// Thumbnail rows when every tile is to fit in `room` rows with `columns` across, or 0.
int rows_to_fit_all(const std::vector<tile_run>& runs, int columns, int room) {
    int headings = 0, tile_lines = 0;
    for (const tile_run& r : runs) {
        headings += !r.heading.empty();
        tile_lines += (r.count + columns - 1) / columns;
    }
    if (tile_lines == 0) return 0;
    return (room + 1 - headings) / tile_lines - 3;  // name, state and a gap a line
}

// Rows of a thumbnail on a page of tiles that cannot show every station: small enough for
// many on a page, large enough to read a crop of the screen.
int page_rows(int width) { return std::max(width >= legible_tile_width ? legible_thumbnail_rows : 2,
                                           static_cast<int>(std::lround(width * 0.2))); }

size_choice choose_size(const std::vector<tile_run>& runs, int term_cols, int room, int zoom) {
    const int most_columns = std::max(1, (term_cols + 1) / (smallest_tile_width + 1));
    // The largest legible tiles that show everything.
    int best = 0, best_rows = 0;
    double best_size = 0;
    for (int k = 1; k <= most_columns; ++k) {
        const int w = width_for(k, term_cols);
        if (w < legible_tile_width && k > 1) break;
        const int h = std::min(aspect_rows(w), rows_to_fit_all(runs, k, room));
        if (h < legible_thumbnail_rows) continue;
        const double size = std::min(w * 0.33, static_cast<double>(h));
        if (size > best_size + 0.01) best = k, best_size = size, best_rows = h;
    }
    if (best != 0 && zoom == 0) return {best, width_for(best, term_cols), best_rows, true};
    // Otherwise pages of the smallest legible tiles: as many on a page as can be read.
    if (best == 0) best = std::clamp((term_cols + 1) / (legible_tile_width + 1), 1, most_columns);
    const int k = std::clamp(best - zoom, 1, most_columns);
    const int w = width_for(k, term_cols);
    return {k, w, std::clamp(page_rows(w), smallest_thumbnail_rows, std::max(smallest_thumbnail_rows, room - 2)), false};
}

}  // namespace

tile_layout layout_tiles(int term_rows, int term_cols, const std::vector<tile_run>& runs, int selected, int first_line,
                         int zoom) {
    tile_layout l;
    const int room = term_rows - 1;  // the key line
    if (room < 2 + smallest_thumbnail_rows || term_cols < smallest_tile_width) {
        l.too_small = true;
        return l;
    }
    const size_choice c = choose_size(runs, term_cols, room, zoom);
    l.columns = c.columns;
    l.width = c.width;
    const std::vector<line> lines = lines_for(runs, c.columns);
    l.lines = static_cast<int>(lines.size());
    for (const line& x : lines)
        if (!x.heading) l.tile_lines.push_back({x.first, x.count});
    // On pages, the thumbnails grow to fill the height the rows of tiles leave.
    l.thumb_rows = c.thumb_rows;
    if (!c.all_fit) {
        const int fit = std::max(1, (room + 1) / (c.thumb_rows + 3));
        l.thumb_rows = std::clamp((room + 1) / fit - 3, c.thumb_rows, std::max(c.thumb_rows, room - 2));
    }
    l.height = 2 + l.thumb_rows;

    // The line of the selected tile, then the first line such that it is in sight.
    int selected_line = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!lines[k].heading && selected >= lines[k].first && selected < lines[k].first + lines[k].count) {
            selected_line = static_cast<int>(k);
            // Its heading too, when there is one just above.
            if (k > 0 && lines[k - 1].heading) selected_line = static_cast<int>(k) - 1;
            break;
        }
    }
    const auto height_of = [&](const line& x) { return x.heading ? 1 : l.height + 1; };
    const auto fits_from = [&](int first, int last) {  // lines first..last on one screen
        int h = -1;
        for (int k = first; k <= last; ++k) h += height_of(lines[static_cast<std::size_t>(k)]);
        return h <= room;
    };
    first_line = std::clamp(first_line, 0, std::max(0, l.lines - 1));
    if (selected_line < first_line) first_line = selected_line;
    int selected_tile_line = selected_line;
    while (selected_tile_line < l.lines && lines[static_cast<std::size_t>(selected_tile_line)].heading) ++selected_tile_line;
    while (first_line < selected_tile_line && !fits_from(first_line, std::min(selected_tile_line, l.lines - 1))) ++first_line;
    // No blank screen below the last line while earlier ones could fill it.
    while (first_line > 0 && fits_from(first_line - 1, l.lines - 1)) --first_line;
    l.first_line = first_line;

    int row = 0;
    for (int k = first_line; k < l.lines; ++k) {
        const line& x = lines[static_cast<std::size_t>(k)];
        if (row + height_of(x) - 1 > room) break;
        if (x.heading) {
            l.headings.push_back({row, x.text});
        } else {
            for (int t = 0; t < x.count; ++t) l.tiles.push_back({x.first + t, row, t * (l.width + 1)});
        }
        row += height_of(x);
    }
    return l;
}

tile_layout layout_tiles(int term_rows, int term_cols, int count, int selected, int first_line, int zoom) {
    return layout_tiles(term_rows, term_cols, std::vector<tile_run>{{count, ""}}, selected, first_line, zoom);
}

int tile_layout::tile_at(int row, int col) const {
    for (const placed_tile& t : tiles)
        if (row >= t.row && row < t.row + height && col >= t.col && col < t.col + width) return t.index;
    return -1;
}

int tile_layout::tile_in_line(int index, int by) const {
    for (std::size_t k = 0; k < tile_lines.size(); ++k) {
        const auto [first, count] = tile_lines[k];
        if (index < first || index >= first + count) continue;
        const long next = static_cast<long>(k) + by;
        if (next < 0 || next >= static_cast<long>(tile_lines.size())) return index;
        const auto [f, n] = tile_lines[static_cast<std::size_t>(next)];
        return f + std::min(index - first, n - 1);
    }
    return index;
}

}  // namespace watch
