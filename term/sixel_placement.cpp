// The size a sixel picture is drawn at.
#include "term/sixel_placement.hpp"

#include <algorithm>

namespace term {

sixel_geometry sixel_box(const session::size& size, const layout& where) {
    const int cell_w = size.pixel_width > 0 ? std::max(1, size.pixel_width / size.cols) : 10;
    const int cell_h = size.pixel_height > 0 ? std::max(1, size.pixel_height / size.rows) : 20;
    sixel_geometry g;
    g.canvas = {where.cols * cell_w, sixel_rows(where) * cell_h};
    int w = g.canvas.width, h = g.canvas.height;
    w = std::min(w, h * 4 / 3);
    h = std::min(h, w * 3 / 4);
    g.picture = {w, h};
    return g;
}

}  // namespace term
