// Thumbnails of either kind, and the pictures kept until their screen changes.
#include "watch/ui/thumbnails.hpp"

#include "term/display.hpp"
#include "watch/pictures/raster.hpp"
#include "watch/ui/text_crop.hpp"

namespace watch {

std::string_view switchable_thumbnails::switch_kind() {
    switch (kind_) {
        case thumbnail_choice::automatic: kind_ = thumbnail_choice::picture; return "Thumbnails: pictures";
        case thumbnail_choice::picture: kind_ = thumbnail_choice::text; return "Thumbnails: real characters";
        case thumbnail_choice::text: break;
    }
    kind_ = thumbnail_choice::automatic;
    return "Thumbnails: pictures with sixel, else text screens in real characters";
}

void switchable_thumbnails::set_pixels(bool sixel, int cell_width, int cell_height) {
    // A terminal that does not say its size in pixels gets the usual cell of 10 x 20.
    cell_width = cell_width > 0 ? cell_width : 10;
    cell_height = cell_height > 0 ? cell_height : 20;
    if (sixel == sixel_ && cell_width == cell_width_ && cell_height == cell_height_) return;
    sixel_ = sixel;
    cell_width_ = cell_width;
    cell_height_ = cell_height;
    cache_.clear();
}

void switchable_thumbnails::make(const screen_copy& copy, int rows, int cols, made& m) {
    m = {copy.generation, rows, cols, sixel_, {}, {}};
    const rgb_image full = draw_screen(copy, *font_);
    if (sixel_) {
        m.image = chafa_.sixel(shrink_image(full, cols * cell_width_, rows * cell_height_), rows, cols, cell_width_,
                               cell_height_);
        return;
    }
    // Symbols are matched on 8 x 8 pixels a cell: chafa gets no more than that to scale.
    const rgb_image image = shrink_image(full, cols * 8, rows * 8);
    term::grid scratch(rows, cols);
    chafa_.draw_symbols(image, scratch, 0, 0, rows, cols);
    m.cells = std::move(scratch.cells);
}

void switchable_thumbnails::draw(std::size_t i, const screen_copy& copy, term::grid& g, int top, int left, int rows,
                                 int cols, std::vector<picture>& pictures) {
    rows = std::min(rows, g.rows - top);
    cols = std::min(cols, g.cols - left);
    if (rows <= 0 || cols <= 0) return;
    const bool graphics = term::shape_of(copy.mode).kind == term::display_kind::graphics;
    const bool as_text = kind_ == thumbnail_choice::text || (kind_ == thumbnail_choice::automatic && !sixel_ && !graphics);
    if (as_text || (!font_ && !graphics)) {
        draw_text_crop(copy, g, top, left, rows, cols);
        return;
    }
    if (!font_) {
        draw_text_crop(copy, g, top, left, rows, cols);  // braille for graphics
        return;
    }
    made& m = cache_[i];
    if (m.generation != copy.generation || m.rows != rows || m.cols != cols || m.sixel != sixel_ ||
        (m.cells.empty() && m.image.empty()))
        make(copy, rows, cols, m);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            term::cell& cell = g.at(top + r, left + c);
            if (m.sixel) {
                cell = term::cell{};
                cell.image = true;
            } else {
                cell = m.cells[static_cast<std::size_t>(r) * cols + c];
            }
        }
    }
    if (m.sixel && !m.image.empty()) pictures.push_back({top, left, m.image});
}

}  // namespace watch
