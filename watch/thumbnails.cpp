// Thumbnails of either kind.
#include "watch/thumbnails.hpp"

#include "watch/text_crop.hpp"

namespace watch {

void switchable_thumbnails::draw(std::size_t, const screen_copy& copy, term::grid& g, int top, int left, int rows,
                                 int cols, std::vector<picture>&) {
    draw_text_crop(copy, g, top, left, rows, cols);
}

}  // namespace watch
