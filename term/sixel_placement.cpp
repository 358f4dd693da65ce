// The size a sixel picture is drawn at.
#include "term/sixel_placement.hpp"

#include <algorithm>

namespace term {

pixel_box sixel_box(const session::size& size, const layout& where) {
    const int cell_w = size.pixel_width > 0 ? size.pixel_width / size.cols : 10;
    const int cell_h = size.pixel_height > 0 ? size.pixel_height / size.rows : 20;
    const int rows = where.top + where.rows >= size.rows ? where.rows - 1 : where.rows;
    int w = where.cols * cell_w, h = rows * cell_h;
    w = std::min(w, h * 4 / 3);
    h = std::min(h, w * 3 / 4);
    return {w, h};
}

}  // namespace term
