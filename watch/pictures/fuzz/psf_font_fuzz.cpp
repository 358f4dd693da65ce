// libFuzzer target for the PSF font reader kestro-watch draws text screens with: any bytes as a
// font (PSF 1 or 2, with or without a Unicode table); a font it takes must draw every pixel of
// every one of its 256 glyphs from inside its bitmaps.
#include <cstdint>
#include <span>
#include <string>

#include "watch/pictures/psf_font.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto font = watch::psf_font::parse(std::span<const std::uint8_t>(data, size), error);
    if (!font) return 0;
    unsigned lit = 0;
    for (int c = 0; c < 256; ++c) {
        for (int y = 0; y < font->height(); ++y) {
            for (int x = 0; x < font->width(); ++x) lit += font->pixel(static_cast<std::uint8_t>(c), x, y);
        }
    }
    volatile unsigned keep = lit;
    (void)keep;
    return 0;
}
