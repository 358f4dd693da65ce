// A station's screen as PNG bytes, drawn by kestro-watch's raster (the VGA font for text
// screens), for the full view's "Save PNG".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "watch/pictures/psf_font.hpp"
#include "watch/pictures/raster.hpp"
#include "watch/stations/screen_copy.hpp"

namespace web {

// The PNG file of `image` (8-bit RGB); nothing when libpng fails or the image is empty.
std::optional<std::string> png_bytes(const watch::rgb_image& image);

}  // namespace web
