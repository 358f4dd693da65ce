// A station's screen as a picture in pixels: text screens drawn with a code page 437 bitmap
// font in the VGA colours (monochrome attributes as mode 7 shows them, 40-column screens at
// double width so that every picture keeps the PC screen's shape), graphics pages as their
// pixels in two colours. The thumbnails, the PNG snapshots and the tests share it.
#pragma once

#include <cstdint>
#include <vector>

#include "watch/pictures/psf_font.hpp"
#include "watch/stations/screen_copy.hpp"

namespace watch {

struct rgb_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGB, 3 bytes a pixel, rows from the top
};

// The picture of `copy`; empty (0 x 0) when the copy is not valid or its mode shows nothing.
rgb_image draw_screen(const screen_copy& copy, const psf_font& font);

// `image` made `width` x `height` by averaging the pixels each new one covers (no smaller than 1 x 1).
rgb_image shrink_image(const rgb_image& image, int width, int height);

}  // namespace watch
